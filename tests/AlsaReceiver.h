#pragma once
// An ALSA sequencer client with one input port that notes each event it
// receives as bytes, with the moment it arrived on the steady clock (its
// port stamps events with the time of a queue of its own). For the tests of
// the sequencer's ports, which need a kernel with a sequencer.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class AlsaReceiver {
public:
    struct Event {
        std::vector<uint8_t> bytes;
        int64_t steadyNanos = 0; // when it arrived
    };

    // Client `name`, port "in"; check Ok().
    explicit AlsaReceiver(const std::string& name)
    {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, name.c_str());
        queue_ = snd_seq_alloc_queue(seq_);
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_name(info, "in");
        snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_port_info_set_timestamping(info, 1);
        snd_seq_port_info_set_timestamp_real(info, 1);
        snd_seq_port_info_set_timestamp_queue(info, queue_);
        if (queue_ < 0 || snd_seq_create_port(seq_, info) < 0 || snd_midi_event_new(16, &decoder_) < 0) {
            Close();
            return;
        }
        port_ = snd_seq_port_info_get_port(info);
        snd_midi_event_no_status(decoder_, 1); // each event whole, no running status
        snd_seq_start_queue(seq_, queue_, nullptr);
        snd_seq_drain_output(seq_);
        // Where the queue's time 0 falls on the steady clock, from a reading.
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        const int64_t before = Steady();
        snd_seq_get_queue_status(seq_, queue_, status);
        const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(status);
        queueStart_ = before + (Steady() - before) / 2 - (int64_t(t->tv_sec) * 1'000'000'000 + t->tv_nsec);
        thread_ = std::thread([this] { Receive(); });
    }
    ~AlsaReceiver()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        Close();
    }
    AlsaReceiver(const AlsaReceiver&) = delete;
    AlsaReceiver& operator=(const AlsaReceiver&) = delete;

    bool Ok() const { return seq_ != nullptr; }
    int Client() const { return snd_seq_client_id(seq_); }
    int Port() const { return port_; }

    std::vector<Event> Events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    static int64_t Steady()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void Receive()
    {
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        while (!stop_) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
                uint8_t bytes[16];
                const long n = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
                if (n <= 0)
                    continue;
                const int64_t at = queueStart_ + int64_t(event->time.time.tv_sec) * 1'000'000'000 +
                                   event->time.time.tv_nsec;
                std::lock_guard lock(mutex_);
                events_.push_back({{bytes, bytes + n}, at});
            }
        }
    }

    void Close()
    {
        if (decoder_ != nullptr)
            snd_midi_event_free(decoder_);
        if (seq_ != nullptr)
            snd_seq_close(seq_);
        decoder_ = nullptr;
        seq_ = nullptr;
    }

    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int queue_ = -1;
    int port_ = -1;
    int64_t queueStart_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

} // namespace testing_support
