#pragma once
// The built-in synthesizer's output on a JACK server: a client of our own
// with two audio ports, connected to the server's playback ports. Each cycle
// it asks for the frames with the moment the first of them stands for, as
// the server's cycle times give it, so that a message lands at the frame of
// its moment however late the client's thread wakes; an audio driver that
// only calls back has to guess that moment from when it is called.

#include "devices/JackClient.h"

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>

namespace devices::detail {

class JackAudioOutput {
public:
    // Fills the frames of `block` in each channel, the moments they stand
    // for on the steady clock as JackClock::Cycle gives them. Runs on JACK's
    // real-time thread.
    using Source = std::function<void(float* left, float* right, const Block& block)>;

    // Null when no JACK server runs (it never starts one) or the client or
    // its ports cannot be made. The ports are "left" and "right" of client
    // `name` (or the name JACK gives when that is taken); `source` is called
    // from the first cycle on.
    static std::unique_ptr<JackAudioOutput> Open(const char* name, Source source);
    // Stops the cycles; after it returns, `source` is never called again.
    ~JackAudioOutput();
    JackAudioOutput(const JackAudioOutput&) = delete;
    JackAudioOutput& operator=(const JackAudioOutput&) = delete;

    double SampleRate() const { return sampleRate_; }
    // False once the server has stopped: the output is silent for good.
    bool Alive() const { return alive_.load(std::memory_order_acquire); }

private:
    JackAudioOutput() = default;
    static int OnProcess(jack_nframes_t frames, void* gate);
    static void OnShutdown(jack_status_t, const char*, void* gate);

    jack_client_t* client_ = nullptr;
    CallbackGate* gate_ = nullptr; // the callbacks' way to this output
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    Source source_;
    JackClock clock_;
    double sampleRate_ = 0;
    std::atomic<bool> alive_{false};
};

} // namespace devices::detail
