// The system's sound output, through SDL2: stereo float frames queued from
// the drawing thread, played as they come. No device (no sound server, no
// card) leaves it closed, with the reason.
#pragma once

#include <string>

namespace mixhost {

class AudioDevice {
public:
    AudioDevice() = default;
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the default output at `rate` frames a second, stereo float; it
    // starts playing with the first frames queued. False and SDL's reason
    // when there is none.
    bool open(int rate, std::string& error);
    bool isOpen() const { return device_ != 0; }
    // Frames queued and not played yet.
    int queuedFrames() const;
    // Queues `frames` stereo frames (2 floats each).
    void queue(const float* samples, int frames);

private:
    unsigned device_ = 0;
    bool initialised_ = false;
    bool started_ = false;
};

} // namespace mixhost
