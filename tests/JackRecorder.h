#pragma once
// A JACK client recording one audio input into memory, with the moment each
// sample was made for on the steady clock, and the xruns the server reported.
// For the tests and benchmarks of the synthesizer on JACK.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class JackRecorder {
public:
    using Nanos = std::chrono::nanoseconds;

    // Client "rsd-recorder" (or the name JACK gives when that is taken) on
    // the server JACK_DEFAULT_SERVER names, with room for `seconds` of sound.
    explicit JackRecorder(double seconds = 40)
    {
        jack_status_t status{};
        client_ = jack_client_open("rsd-recorder", JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // JACK's clock need not be the steady clock (it reads the raw
        // monotonic clock where there is one): the difference is measured,
        // from the tightest of a few readings, as a reading cut by a
        // preemption would put every moment off by half of it.
        Nanos tightest = Nanos::max();
        for (int i = 0; i < 5; ++i) {
            const Nanos before = Steady();
            const jack_time_t jack = jack_get_time();
            const Nanos after = Steady();
            if (after - before < tightest) {
                tightest = after - before;
                jackToSteady_ = before + (after - before) / 2 - Nanos(int64_t(jack) * 1000);
            }
        }
        samples_.resize(std::size_t(seconds * jack_get_sample_rate(client_)));
        cycleStarts_.resize(samples_.size() / 16);
        jack_set_xrun_callback(client_, [](void* self) { return static_cast<JackRecorder*>(self)->NoteXrun(); }, this);
        jack_set_process_callback(
            client_, [](jack_nframes_t n, void* self) { return static_cast<JackRecorder*>(self)->Process(n); }, this);
        jack_activate(client_);
    }
    ~JackRecorder()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool Ok() const { return client_ != nullptr; }
    // Connects the first audio output whose name matches `pattern`.
    bool Connect(const char* pattern)
    {
        if (client_ == nullptr)
            return false;
        const char** ports = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        const bool connected = ports && ports[0] && jack_connect(client_, ports[0], jack_port_name(port_)) == 0;
        jack_free(ports);
        return connected;
    }
    void Start() { count_ = 0, recording_ = true; }
    std::vector<float> Stop()
    {
        recording_ = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::vector<float>(samples_.begin(), samples_.begin() + std::ptrdiff_t(count_.load()));
    }
    double SampleRate() const { return jack_get_sample_rate(client_); }
    int Xruns() const { return xruns_.load(); }
    // Where each xrun was reported, on the server's frame counter.
    std::vector<double> XrunFrames() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return xrunFrames_;
    }
    // The frame of the recording's first sample.
    double StartFrame() const { return double(startFrame_.load()); }
    // While recording: the start of the last cycle recorded, on the steady
    // clock, and the length of a cycle at the nominal rate.
    Nanos LastCycleStart() const
    {
        const std::size_t cycles = cycles_.load();
        return cycles == 0 ? Nanos{0} : jackToSteady_ + Nanos(int64_t(cycleStarts_[cycles - 1].startUs) * 1000);
    }
    Nanos NominalCycle() const
    {
        return Nanos(int64_t(1e9 * jack_get_buffer_size(client_) / jack_get_sample_rate(client_)));
    }
    // The moment sample `i` of the recording was made for, on the steady
    // clock, as the server maps its frames to time: its cycle's frames
    // spread evenly from the cycle's start to the next cycle's. Counting
    // frames from the start instead would go wrong at every cycle the server
    // lost, and frames at the nominal rate wherever the server's estimate of
    // the next start moved with a late wake-up.
    Nanos SteadyAt(double i) const
    {
        const std::size_t cycles = cycles_.load();
        std::size_t k = 0;
        while (k + 1 < cycles && double(cycleStarts_[k + 1].first) <= i)
            ++k;
        if (cycles == 0)
            return Nanos{0};
        const Cycle& c = cycleStarts_[k];
        const double framePeriod =
            c.nextUs > c.startUs ? double(c.nextUs - c.startUs) * 1000.0 / c.frames : 1e9 / SampleRate(); // ns
        return jackToSteady_ + Nanos(int64_t(c.startUs) * 1000) +
               Nanos(int64_t((i - double(c.first)) * framePeriod));
    }

private:
    static Nanos Steady() { return std::chrono::steady_clock::now().time_since_epoch(); }

    // On JACK's notification thread, not the real-time one.
    int NoteXrun()
    {
        ++xruns_;
        const std::lock_guard<std::mutex> lock(mutex_);
        xrunFrames_.push_back(double(jack_frame_time(client_)));
        return 0;
    }
    int Process(jack_nframes_t n)
    {
        if (!recording_)
            return 0;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(port_, n));
        std::size_t c = count_.load();
        jack_nframes_t frame = 0;
        jack_time_t startUs = 0, nextUs = 0;
        float periodUs = 0;
        jack_get_cycle_times(client_, &frame, &startUs, &nextUs, &periodUs);
        if (c == 0) {
            startFrame_.store(frame);
            cycles_.store(0);
        }
        if (const std::size_t k = cycles_.load(); k < cycleStarts_.size()) {
            cycleStarts_[k] = {c, startUs, nextUs, n};
            cycles_.store(k + 1);
        }
        const std::size_t take = std::min<std::size_t>(n, samples_.size() - c);
        std::copy(in, in + take, samples_.begin() + std::ptrdiff_t(c));
        count_.store(c + take);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<float> samples_;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> recording_{false};
    std::atomic<int> xruns_{0};
    std::atomic<jack_nframes_t> startFrame_{0};
    struct Cycle {
        std::size_t first = 0;                // its first sample
        jack_time_t startUs = 0, nextUs = 0; // its start and the next cycle's, as the server has them
        jack_nframes_t frames = 0;
    };
    std::vector<Cycle> cycleStarts_;
    std::atomic<std::size_t> cycles_{0};
    Nanos jackToSteady_{0};
    mutable std::mutex mutex_;
    std::vector<double> xrunFrames_;
};

} // namespace testing_support
