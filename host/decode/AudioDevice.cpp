#include "decode/AudioDevice.h"

#include <SDL.h>

namespace mixhost {

namespace {

constexpr int kBytesPerFrame = 2 * static_cast<int>(sizeof(float));

} // namespace

AudioDevice::~AudioDevice() {
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    if (initialised_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioDevice::open(int rate, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    initialised_ = true;
    SDL_AudioSpec wanted = {};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    // No callback: the frames are queued. SDL converts to what the device
    // takes.
    SDL_AudioSpec obtained = {};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        return false;
    }
    // It starts with the first frames queued, so that the sound does not
    // begin with the silence of the window's start-up.
    return true;
}

int AudioDevice::queuedFrames() const {
    return device_ != 0 ? static_cast<int>(SDL_GetQueuedAudioSize(device_) / kBytesPerFrame) : 0;
}

void AudioDevice::queue(const float* samples, int frames) {
    if (device_ == 0 || frames <= 0)
        return;
    (void)SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames) * kBytesPerFrame);
    if (!started_) {
        SDL_PauseAudioDevice(device_, 0);
        started_ = true;
    }
}

} // namespace mixhost
