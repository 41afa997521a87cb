/*
 * Carries out a move: opens the session, the decks and the plug-in, draws each frame of the
 * schedule and passes the written ones to the sinks. open must succeed before run, since run uses
 * the session and sources it set up. Decks decode on threads of their own, while drawing and
 * reading back stay on the calling thread. run closes the plug-in's device at its end and starts
 * it again if called once more. The rest reads the names of audio curves and plug-in parameters
 * and works out a curve's gain.
 */
#include "move/Move.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>

#include "base/ProcessEnd.h"

namespace mixhost {

// These defaults let a sink override just the steps it needs.
bool FrameSink::begin(const Move&, std::string&) {
    return true;
}

unsigned char* FrameSink::buffer() {
    // Null means the sink has no memory to offer, and MoveRunner::run turns to the next sink or to
    // its own readBack_.
    return nullptr;
}

bool FrameSink::finish(std::string&) {
    return true;
}

bool MoveRunner::open(const Move& move, std::string& error) {
    // Copied before anything opens, because start and the decode threads read the move from this
    // member.
    move_ = move;
    return session_.open(move_.bundle, error) && start(error);
}

bool MoveRunner::open(std::unique_ptr<GlContext> context, const Move& move, std::string& error) {
    move_ = move;
    return session_.open(std::move(context), move_.bundle, error) && start(error);
}

// Each deck is fitted to its rectangle, within the context's limits, and
// decoded at no more than the output's size: the output shows no more of
// it, and a huge rectangle must not cost memory for pixels never seen. Both
// open (and decode their first frames) at once, on threads of their own,
// while `meanwhile` runs on this one (the context's); all are waited for,
// and a deck's failure is named first.
bool MoveRunner::openDecks(const std::function<bool(std::string&)>& meanwhile, std::string& error) {
    // Asked for here, on the context's thread; the decode threads get plain sizes and do not need
    // the context.
    const int limit = maxPictureSide(*session_.gl);
    std::string errors[2];
    std::future<bool> opened[2];
    for (int i = 0; i < 2; ++i) {
        const MoveDeck& deck = move_.decks[i];
        const Rect rect = deck.hasRect ? deck.rect
                                       : Rect{0, 0, static_cast<float>(move_.width),
                                              static_cast<float>(move_.height)};
        const double width = std::min<double>(rect.width, move_.width);
        const double height = std::min<double>(rect.height, move_.height);
        // Rounded, then held within 1 and the limit: a rectangle of 3000 x 0.3 in an output of
        // 1920 x 1080 is decoded at 1920 x 1, if the limit allows.
        const int w = std::max(1, std::min(limit, static_cast<int>(std::lround(width))));
        const int h = std::max(1, std::min(limit, static_cast<int>(std::lround(height))));
        // The tasks write to errors and sources_ by reference and take i, w and h by value, since
        // the loop moves on. launch::async makes them start now; the default policy could put them
        // off until get().
        opened[i] = std::async(std::launch::async, [this, &errors, i, w, h] {
            const MoveDeck& d = move_.decks[i];
            if (d.file.empty() && !d.picture.empty()) {
                sources_[i].setPicture(d.picture, w, h, move_.fit);
                return true;
            }
            return openDeckSource(sources_[i], d.file, i + 1, w, h, move_.fit, errors[i]);
        });
    }
    std::string meanwhileError;
    const bool started = meanwhile(meanwhileError);
    // Both are waited for even if the first failed, so neither thread is still writing when this
    // returns.
    const bool ok[2] = {opened[0].get(), opened[1].get()};
    for (int i = 0; i < 2; ++i)
        if (!ok[i]) {
            error = errors[i];
            return false;
        }
    if (!started)
        error = meanwhileError;
    return started;
}

bool MoveRunner::start(std::string& error) {
    // The size is checked before the test cards are made at that size.
    // The plug-in starts, and its device with it, while the decks open.
    const auto startPlugin = [this](std::string& e) {
        // A bad result from OnDeviceInit is a warning and no more: it is dropped here, and the
        // start still succeeds.
        if (!session_.start(move_.width, move_.height, e))
            return false;
        (void)initDevice();
        return true;
    };
    if (!checkPictureSize(*session_.gl, move_.width, move_.height, "the output size", error) ||
        !openDecks(startPlugin, error))
        return false;
    Host& host = *session_.host;
    // Seeded after OnDeviceInit and before the first draw, so that std::rand begins the same
    // sequence for the same seed, whatever was drawn from it earlier. A second run() carries on
    // with the sequence.
    if (move_.hasSeed)
        std::srand(static_cast<unsigned>(move_.seed));
    // The values go straight into the variables the plug-in registered, so this has to follow its
    // start. An unknown name fails here, before a frame is drawn, and the message quotes the
    // option as it was given.
    for (const ParameterSetting& setting : move_.parameters) {
        RegisteredParameter* parameter = host.findParameter(setting.name);
        if (parameter == nullptr || parameter->value == nullptr) {
            error =
                setting.option + ": the plug-in registered no \"" + setting.name + "\" parameter";
            return false;
        }
        *parameter->value = setting.value;
    }
    host.blend = move_.blend;
    // The host and the messages count decks from 1, the arrays from 0.
    for (int deck = 1; deck <= 2; ++deck) {
        const MoveDeck& d = move_.decks[deck - 1];
        host.deck(deck).show(sources_[deck - 1].picture(), sources_[deck - 1].version());
        if (d.hasRect)
            host.deck(deck).setRect(d.rect);
        host.deck(deck).setLevel(d.level);
    }
    return true;
}

void MoveRunner::warn(const std::string& text) {
    if (warnings_ != nullptr)
        *warnings_ << "mixhost: warning: " << text << "\n";
}

HRESULT MoveRunner::initDevice() {
    // Set even if the call below reports an error, so that run() does not start the device a
    // second time.
    deviceStarted_ = true;
    HRESULT result = S_OK;
    {
        // The inner block ends `call` as soon as the plug-in returns, before a warning is written.
        const PluginCall call("OnDeviceInit");
        result = session_.plugin->OnDeviceInit();
    }
    if (result != S_OK)
        warn("OnDeviceInit returned " + std::to_string(result));
    return result;
}

void MoveRunner::closeDevice() {
    deviceStarted_ = false;
    const PluginCall call("OnDeviceClose");
    (void)session_.plugin->OnDeviceClose();
}

void MoveRunner::warnDamagedFrames() {
    for (int deck = 1; deck <= 2; ++deck) {
        const int damaged = sources_[deck - 1].damagedFrames();
        if (damaged > 0)
            warn("deck " + std::to_string(deck) + ": " + std::to_string(damaged) +
                 (damaged == 1 ? " frame" : " frames") +
                 " of its clip could not be decoded; the deck held its last good frame");
    }
}

// On a held clip of 10 seconds started at 2, 8.5 seconds into the move would be 10.5 and becomes
// 9.999. Without hold, the time past the end goes to the source as it is. A length of 0 is left
// alone, or the time would turn negative.
double MoveRunner::deckTime(int deck, double seconds) const {
    const double t = move_.decks[deck - 1].start + seconds;
    const double length = sources_[deck - 1].duration();
    // Held: a moment before the end, which is the last frame's time.
    return move_.hold && length > 0.0 && t >= length - 1e-3 ? length - 1e-3 : t;
}

bool MoveRunner::showDeckAt(int deck, double seconds, std::string& error) {
    DeckSource& source = sources_[deck - 1];
    if (!source.seek(deckTime(deck, seconds), error)) {
        // The source's message does not say which deck it was, so the number is put in front.
        error = "deck " + std::to_string(deck) + ": " + error;
        return false;
    }
    session_.host->deck(deck).show(source.picture(), source.version());
    return true;
}

HRESULT MoveRunner::draw(float position) {
    return session_.host->drawFrame(session_.plugin.get(), position);
}

bool MoveRunner::run(const std::vector<FrameSink*>& sinks, std::string& error,
                     const std::function<void(size_t, size_t)>& progress) {
    bool failed = false;
    // After a failure the later sinks are not begun, and nothing is drawn.
    for (FrameSink* sink : sinks)
        if (!failed && !sink->begin(move_, error))
            failed = true;
    if (failed)
        return false;
    // Started by open(), or again after an earlier run closed it.
    if (!deviceStarted_)
        (void)initDevice();

    Host& host = *session_.host;
    const std::vector<PathFrame>& frames = move_.frames;
    const size_t total = frames.size();
    std::string decodeErrors[2];
    std::future<bool> decoding[2];
    auto decodeAt = [this, &decodeErrors](int deck, size_t frame) {
        return std::async(std::launch::async, [this, &decodeErrors, deck, frame] {
            return sources_[deck].seek(
                deckTime(deck + 1, move_.fps.seconds(static_cast<long long>(frame))),
                decodeErrors[deck]);
        });
    };
    failedFrames_ = 0;
    stopped_ = false;
    int outputIndex = 0;
    for (size_t i = 0; i < total && !failed; ++i) {
        // Output frame k shows each deck at its start + k / fps. The decks
        // decode frame k + 1 while frame k draws.
        for (int deck = 0; deck < 2 && !failed; ++deck) {
            // Normally true for the first frame alone; after that the decode was started while the
            // frame before was being drawn.
            if (!decoding[deck].valid())
                decoding[deck] = decodeAt(deck, i);
            // get() ends the worker's use of the source, so its picture may be read after this and
            // not earlier.
            if (!decoding[deck].get()) {
                error = "deck " + std::to_string(deck + 1) + ": " + decodeErrors[deck];
                failed = true;
            }
            host.deck(deck + 1).show(sources_[deck].picture(), sources_[deck].version());
        }
        for (int deck = 0; deck < 2 && !failed && i + 1 < total; ++deck)
            decoding[deck] = decodeAt(deck, i + 1);
        if (failed)
            break;
        // A failed draw is counted but does not stop the run: the frame is still read back and
        // delivered, which keeps the output's numbering and length.
        if (draw(frames[i].position) != S_OK)
            ++failedFrames_;
        if (frames[i].written && !sinks.empty()) {
            // The first sink that offers memory gets the pixels directly, and the others read them
            // from there. Without an offer, readBack_ serves and keeps its size from frame to
            // frame.
            unsigned char* target = nullptr;
            for (FrameSink* sink : sinks)
                if (target == nullptr)
                    target = sink->buffer();
            if (target == nullptr) {
                readBack_.resize(static_cast<size_t>(move_.width) * move_.height * 4);
                target = readBack_.data();
            }
            MoveFrame frame;
            frame.index = i;
            // Counts written frames alone, while `index` counts every frame of the schedule.
            frame.outputIndex = outputIndex++;
            frame.step = &frames[i];
            frame.pixels = host.readPixels(target);
            for (FrameSink* sink : sinks)
                if (!failed && !sink->frame(frame, error))
                    failed = true;
        }
        if (progress)
            progress(i + 1, total);
        // SIGINT or SIGTERM: the run stops after the frame, and the sinks
        // finish what they hold.
        if (stopSignal() != 0 && i + 1 < total) {
            // A signal during the last frame is not a stop, since all frames are drawn by then.
            stopped_ = true;
            error = "stopped by a signal after " + std::to_string(i + 1) + " of " +
                    std::to_string(total) + " frames";
            failed = true;
        }
    }
    // Frames still being decoded are waited for before anything goes.
    for (std::future<bool>& pending : decoding)
        if (pending.valid())
            (void)pending.get();
    // Every sink is finished even after a failure or a stop, so that what it holds is completed.
    // An earlier error is kept over one from here.
    for (FrameSink* sink : sinks) {
        std::string sinkError;
        if (!sink->finish(sinkError) && !failed) {
            error = sinkError;
            failed = true;
        }
    }
    // This also clears deviceStarted_, which tells the next run() to start the device again.
    closeDevice();
    warnDamagedFrames();
    if (failedFrames_ > 0)
        warn("OnDraw did not return 0 for " + std::to_string(failedFrames_) + " frame(s)");
    return !failed;
}

namespace {

struct CurveName {
    const char* name;
    const char* ffmpeg;
    AudioCurve curve;
};
// audioCurveNames spells out the same names by hand, so a curve added here has to be added there
// too.
constexpr CurveName kCurves[] = {
    {"equal-power", "qsin", AudioCurve::EqualPower},
    {"linear", "tri", AudioCurve::Linear},
    {"smooth", "hsin", AudioCurve::Smooth},
    {"sqrt", "squ", AudioCurve::Sqrt},
    {"square", "qua", AudioCurve::Square},
    {"cubic", "cub", AudioCurve::Cubic},
    {"exp", "exp", AudioCurve::Exp},
    {"log", "log", AudioCurve::Log},
};

} // namespace

bool parseAudioCurve(const std::string& text, AudioCurve& curve) {
    for (const CurveName& known : kCurves)
        if (text == known.name || text == known.ffmpeg) {
            curve = known.curve;
            return true;
        }
    // `curve` keeps its value when the name is unknown.
    return false;
}

const char* audioCurveNames() {
    return "equal-power (qsin), linear (tri), smooth (hsin), sqrt (squ), square (qua), cubic "
           "(cub), exp or log";
}

double audioCurveGain(AudioCurve curve, double p) {
    p = std::clamp(p, 0.0, 1.0);
    switch (curve) {
    case AudioCurve::EqualPower:
        // At p = 0.5 the gain is about 0.707. Two decks at p and 1 - p have squares that add up to
        // 1, so the power stays even through the crossfade.
        return std::sin(p * M_PI / 2.0);
    case AudioCurve::Linear:
        return p;
    case AudioCurve::Smooth:
        // Starts and ends flat: p = 0.25 gives about 0.146, p = 0.5 gives 0.5.
        return (1.0 - std::cos(p * M_PI)) / 2.0;
    case AudioCurve::Sqrt:
        return std::sqrt(p);
    case AudioCurve::Square:
        return p * p;
    case AudioCurve::Cubic:
        return p * p * p;
    case AudioCurve::Exp:
        // At p = 0 this is about 0.00001 rather than an exact 0.
        return std::exp(-11.512925464970227 * (1.0 - p));
    case AudioCurve::Log:
        // The logarithm of 0 is minus infinity, so 0 is handled apart. p = 0.1 still gives 0.8;
        // the gain reaches 0 at p = 0.00001.
        return p > 0.0 ? std::clamp(1.0 + 0.2 * std::log10(p), 0.0, 1.0) : 0.0;
    }
    return p;
}

bool parseParameterSetting(const std::string& text, ParameterSetting& setting, std::string& error) {
    // The first '=' divides the text, so in "a=b=3" the value is "b=3" and is refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "'" + text + "' is not NAME=VALUE";
        return false;
    }
    const std::string value = text.substr(equals + 1);
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // Where long has 64 bits, strtol accepts numbers beyond an int, so the range is checked before
    // the cast. The lower limit is written as a difference because 2147483648 does not fit a
    // 32-bit long.
    if (value.empty() || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L) {
        error = "'" + value + "' is not a whole number";
        return false;
    }
    setting.name = text.substr(0, equals);
    setting.value = static_cast<int>(number);
    // Kept for MoveRunner::start, which can tell only later whether the plug-in has such a
    // parameter.
    setting.option = "--param " + text;
    return true;
}

} // namespace mixhost
