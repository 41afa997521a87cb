/*
 * Takes a snapshot of process-wide settings, compares two snapshots in words and puts one back.
 * read fills three parallel lists with one entry per watched signal; changesFrom and restore index
 * kWatchedSignals by position in them, so the lists and the array must keep one order. The Windows
 * and POSIX halves differ in the signals they watch and the form of a stored action, while the
 * comparison serves both.
 */
#include "validate/ProcessState.h"

#include <signal.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace mixhost {

namespace {

#if defined(_WIN32)
const int kWatchedSignals[] = {SIGINT, SIGTERM};

std::string disposition(void (*handler)(int)) {
    if (handler == SIG_DFL)
        return "the default action";
    if (handler == SIG_IGN)
        return "ignored";
    char text[64];
    std::snprintf(text, sizeof text, "a handler at %p", reinterpret_cast<void*>(handler));
    return text;
}

std::string signalAbbreviation(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : std::to_string(signal);
}
#else
const int kWatchedSignals[] = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD};

std::string disposition(const struct sigaction& action) {
    // The two handler fields may share storage, and SA_SIGINFO tells which one is in use. The
    // default and ignore tests therefore apply only without the flag.
    const bool info = (action.sa_flags & SA_SIGINFO) != 0;
    if (!info && action.sa_handler == SIG_DFL)
        return "the default action";
    if (!info && action.sa_handler == SIG_IGN)
        return "ignored";
    char text[64];
    std::snprintf(text, sizeof text, "a handler at %p",
                  info ? reinterpret_cast<void*>(action.sa_sigaction)
                       : reinterpret_cast<void*>(action.sa_handler));
    return text;
}

std::string signalAbbreviation(int signal) {
    // The call gives the name without its prefix, "INT" for SIGINT, and null for a number it
    // doesn't know, which is then shown as digits.
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : std::to_string(signal);
}
#endif

std::string maskText(mode_t mask) {
    char text[16];
    // Octal with leading zeros, as masks are usually written: a mask of 18 gives "0022".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mask));
    return text;
}

} // namespace

#if defined(_WIN32)
ProcessState ProcessState::read() {
    ProcessState state;
    char folder[4096];
    state.folder = _getcwd(folder, sizeof folder) != nullptr ? folder : "(none)";
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state.locale = locale != nullptr ? locale : "";
    // The mask can be read only by setting another, so it is 0 until the next line puts it back.
    state.mask = static_cast<mode_t>(_umask(0));
    _umask(state.mask);
    // The C runtime tells a signal's handler only in exchange for another.
    for (const int signal : kWatchedSignals) {
        void (*handler)(int) = std::signal(signal, SIG_DFL);
        std::signal(signal, handler);
        state.actions.push_back(handler);
        state.signals.push_back(disposition(handler));
        // Keeps this list as long as the others; as it is false in every snapshot here,
        // changesFrom finds no difference in blocking.
        state.blocked.push_back(false);
    }
    return state;
}
#else
ProcessState ProcessState::read() {
    ProcessState state;
    char folder[4096];
    state.folder = getcwd(folder, sizeof folder) != nullptr ? folder : "(none)";
    const char* locale = std::setlocale(LC_ALL, nullptr);
    state.locale = locale != nullptr ? locale : "";
    state.mask = umask(0);
    umask(state.mask);
    sigset_t mask;
    sigemptyset(&mask);
    // With no new set given, the call changes nothing and only fills in the calling thread's
    // current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (const int signal : kWatchedSignals) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        // The whole structure is kept, flags and mask included, because restore hands it back to
        // sigaction; the text beside it is for comparing and reporting.
        state.actions.push_back(action);
        state.signals.push_back(disposition(action));
        state.blocked.push_back(sigismember(&mask, signal) == 1);
    }
    return state;
}
#endif

std::vector<std::string> ProcessState::changesFrom(const ProcessState& before) const {
    std::vector<std::string> changes;
    if (folder != before.folder)
        changes.push_back("the working folder " + folder + " where the host had " + before.folder);
    if (locale != before.locale)
        changes.push_back("the locale " + locale + " where the host had " + before.locale);
    if (mask != before.mask)
        changes.push_back("the file mode mask " + maskText(mask) + " where the host had " +
                          maskText(before.mask));
    // Signals are compared by their text. As that holds the handler's address, replacing one
    // handler with another shows up as well as a change from the default action.
    for (size_t i = 0; i < signals.size() && i < before.signals.size(); ++i) {
        if (signals[i] != before.signals[i])
            changes.push_back(signalAbbreviation(kWatchedSignals[i]) + " " + signals[i] +
                              " where the host had " + before.signals[i]);
        if (blocked[i] != before.blocked[i])
            changes.push_back(signalAbbreviation(kWatchedSignals[i]) + " " +
                              (blocked[i] ? "blocked" : "unblocked") + " where the host had it " +
                              (before.blocked[i] ? "blocked" : "unblocked"));
    }
    return changes;
}

#if defined(_WIN32)
void ProcessState::restore() const {
    if (_chdir(folder.c_str()) != 0) {
        // The folder may be gone; nothing better to go back to.
    }
    std::setlocale(LC_ALL, locale.c_str());
    _umask(mask);
    for (size_t i = 0; i < actions.size(); ++i)
        std::signal(kWatchedSignals[i], actions[i]);
}
#else
void ProcessState::restore() const {
    if (chdir(folder.c_str()) != 0) {
        // The folder may be gone; nothing better to go back to.
    }
    std::setlocale(LC_ALL, locale.c_str());
    umask(mask);
    // Two sets, since each watched signal must end up either blocked or unblocked as it was.
    // Signals outside the list are in neither set and keep their present state.
    sigset_t block;
    sigset_t unblock;
    sigemptyset(&block);
    sigemptyset(&unblock);
    for (size_t i = 0; i < actions.size(); ++i) {
        // Actions go back before the mask does: a signal that became pending while blocked is
        // delivered once unblocked, and must then meet the restored action.
        sigaction(kWatchedSignals[i], &actions[i], nullptr);
        sigaddset(blocked[i] ? &block : &unblock, kWatchedSignals[i]);
    }
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}
#endif

} // namespace mixhost
