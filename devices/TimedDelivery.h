#pragma once
// Delivery at a message's stamp plus a constant latency, shared by the
// devices: a message carries the moment it is due; a queue takes it from the
// sending thread to the device's real-time thread (the audio callback, JACK's
// process callback); there it is placed at the frame of its moment within the
// block being made. A message that arrives after its moment goes out at the
// start of the block, and is counted late.

#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace platform {

// The steady clock, which stamps are read on (CLOCK_MONOTONIC).
inline Nanos SteadyNow()
{
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// One short message and the moment it is due.
struct TimedMessage {
    Nanos due{0};
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};

// A short message as a receiver would take it: 1 to 3 bytes, a status byte
// first and no data byte with bit 7 set (which would read as a status byte
// on the wire and garble what follows).
bool WellFormed(const uint8_t* bytes, std::size_t length);

// How a device has delivered, for benchmarks and diagnostics.
struct DeliveryCounts {
    uint64_t delivered = 0; // placed in a block (late ones included)
    uint64_t late = 0;      // reached the device after stamp + latency
    Nanos worstLateness{0}; // the most any of them was late by
    uint64_t dropped = 0;   // the queue was full (the device's thread had stopped)
};

// The counters as the real-time thread keeps them; read from any thread.
class DeliveryCounters {
public:
    void Delivered(Nanos lateness);
    void Dropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
    DeliveryCounts Read() const;

private:
    std::atomic<uint64_t> delivered_{0}, late_{0}, dropped_{0};
    std::atomic<int64_t> worst_{0};
};

// Single producer, single consumer, fixed capacity; neither side blocks or
// allocates. A sender that may run on several threads serialises its pushes.
template <std::size_t Capacity>
class MessageQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // False when full: the message is not queued.
    bool Push(const TimedMessage& m)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[tail & (Capacity - 1)] = m;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer side: the oldest message, or null; Pop removes it.
    const TimedMessage* Front() const
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return nullptr;
        return &slots_[head & (Capacity - 1)];
    }
    void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    bool Empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

private:
    std::array<TimedMessage, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

// A block of frames being made: its first frame stands for `start` on the
// steady clock, each frame for `framePeriod` nanoseconds.
struct Block {
    Nanos start{0};
    double framePeriod = 0; // ns per frame
    int frames = 0;
};

// Places the queued messages that fall in `block` at `latency` after their
// stamps, in the order they were sent: `apply(offset, message)` with offsets
// that never go backwards. A message whose moment has passed goes at the
// earliest offset still free and is counted late; the first one that falls
// after the block stays queued, with all behind it. Returns the last offset
// used (0 when none was).
template <std::size_t Capacity, typename Apply>
int PlaceMessages(MessageQueue<Capacity>& queue, const Block& block, Nanos latency, DeliveryCounters& counters,
                   Apply&& apply)
{
    int cursor = 0;
    while (const TimedMessage* m = queue.Front()) {
        // Rounded up: a message never sounds before its moment.
        const double at = std::ceil(double((m->due + latency - block.start).count()) / block.framePeriod);
        if (at >= block.frames)
            break;
        int offset = cursor;
        Nanos lateness{0};
        if (at < 0)
            lateness = Nanos(static_cast<int64_t>(-at * block.framePeriod));
        else
            offset = std::max(cursor, static_cast<int>(at));
        apply(offset, *m);
        counters.Delivered(lateness);
        cursor = offset;
        queue.Pop();
    }
    return cursor;
}

// The steady-clock moment each frame of an audio stream is made for, learnt
// from when the driver asks for its blocks. A driver's thread wakes late,
// never early, so the stream's origin is the lower envelope of (time of the
// request - frames made so far): it drops at once to an earlier request, and
// rises no faster than a sound card's clock may drift from the steady clock.
// A stream that has clearly lost time (an overrun, a suspended device) starts
// a new origin.
class StreamClock {
public:
    explicit StreamClock(double sampleRate) : framePeriod_(1e9 / sampleRate) {}

    // Called as the block starting at `frame` is requested at `now`; the
    // moment that frame stands for.
    Nanos BlockStart(Nanos now, int64_t frame, int blockFrames);
    double FramePeriod() const { return framePeriod_; }

private:
    double framePeriod_;
    bool started_ = false;
    double origin_ = 0;     // ns: when frame 0 stands, on the steady clock
    int64_t lastFrame_ = 0; // frame of the previous request
    int behind_ = 0;        // requests in a row far above the envelope
    double lowestBehind_ = 0;
};

} // namespace platform
