#pragma once
// A JACK client with one MIDI input port that notes each event it receives
// with its frame time: the server's frame counter at the start of the cycle
// plus the event's offset, and that frame's moment on the steady clock. For
// the tests and benchmarks of the system ports.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class JackReceiver {
public:
    struct Event {
        uint64_t frame = 0;         // on the server's frame counter
        int64_t steadyNanos = 0;    // that frame's moment on the steady clock
        std::array<uint8_t, 3> bytes{};
        std::size_t length = 0;
    };
    // A frame's moment, as the server maps its frames to time: the cycle's
    // frames spread evenly from its start to the next cycle's, as the ports
    // place their messages.

    // Opens client `name` with port "in" on the server JACK_DEFAULT_SERVER
    // names; check Ok().
    explicit JackReceiver(const std::string& name, std::size_t capacity = 1 << 16) : events_(capacity)
    {
        jack_status_t status{};
        client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackReceiver::OnProcess, this);
        // JACK's clock need not be the steady clock (it reads the raw
        // monotonic clock where there is one): the difference is measured,
        // from the tightest of a few readings, as a reading cut by a
        // preemption would put every moment off by half of it.
        int64_t tightest = INT64_MAX;
        for (int i = 0; i < 5; ++i) {
            const int64_t before = Steady();
            const jack_time_t jack = jack_get_time();
            const int64_t after = Steady();
            if (after - before < tightest) {
                tightest = after - before;
                jackToSteady_ = before + (after - before) / 2 - int64_t(jack) * 1000;
            }
        }
        if (port_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackReceiver()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    JackReceiver(const JackReceiver&) = delete;
    JackReceiver& operator=(const JackReceiver&) = delete;

    bool Ok() const { return client_ != nullptr; }
    std::string PortName() const { return jack_port_name(port_); }
    double SampleRate() const { return jack_get_sample_rate(client_); }

    // The events received so far, in order.
    std::vector<Event> Events() const
    {
        const std::size_t n = count_.load(std::memory_order_acquire);
        return std::vector<Event>(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

private:
    static int64_t Steady()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static int OnProcess(jack_nframes_t frames, void* self) { return static_cast<JackReceiver*>(self)->Process(frames); }

    int Process(jack_nframes_t frames)
    {
        jack_nframes_t start = 0;
        jack_time_t startUs = 0, nextUs = 0;
        float periodUs = 0;
        jack_get_cycle_times(client_, &start, &startUs, &nextUs, &periodUs);
        const double framePeriod = nextUs > startUs && frames > 0 ? double(nextUs - startUs) * 1000.0 / frames
                                                                  : 1e9 / jack_get_sample_rate(client_); // ns
        void* buffer = jack_port_get_buffer(port_, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        std::size_t count = count_.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < n && count < events_.size(); ++i) {
            jack_midi_event_t in;
            if (jack_midi_event_get(&in, buffer, i) != 0)
                continue;
            Event& e = events_[count++];
            e.frame = uint64_t(start) + in.time;
            e.steadyNanos = jackToSteady_ + int64_t(startUs) * 1000 + int64_t(in.time * framePeriod);
            e.length = std::min<std::size_t>(in.size, 3);
            std::copy(in.buffer, in.buffer + e.length, e.bytes.begin());
        }
        count_.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    int64_t jackToSteady_ = 0;
    std::vector<Event> events_;
    std::atomic<std::size_t> count_{0};
};

} // namespace testing_support
