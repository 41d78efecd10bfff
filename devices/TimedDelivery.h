#pragma once
// Delivery at a message's stamp plus a constant latency, shared by the
// devices: a message carries the moment it is due; a queue takes it from the
// sending thread to the device's real-time thread (the audio callback, JACK's
// process callback); there it is placed at the frame of its moment within the
// block being made. A message that arrives after its moment goes out at the
// start of the block, and is counted late.

#include "platform/Clock.h"
#include "platform/MidiOut.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace devices {

// The clock stamps are read on: the program's own (QtClock::Now).
using platform::SteadyNow;

// One short message and the moment it is due.
struct TimedMessage {
    platform::Nanos due{0};
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};

// A short message as a receiver would take it: 1 to 3 bytes, a status byte
// first and no data byte with bit 7 set (which would read as a status byte
// on the wire and garble what follows).
bool WellFormed(const uint8_t* bytes, std::size_t length);

// What every port's Send does first: the message to queue, or nothing when
// it is not WellFormed (a port drops such a message without a word).
std::optional<TimedMessage> ToTimedMessage(const uint8_t* bytes, std::size_t length, platform::Nanos stamp);

// How a device has delivered, for benchmarks and diagnostics.
struct DeliveryCounts {
    uint64_t delivered = 0; // placed in a block (late ones included)
    uint64_t late = 0;      // reached the device after stamp + latency
    platform::Nanos worstLateness{0}; // the most any of them was late by
    uint64_t dropped = 0;   // the queue was full (the device's thread had stopped)
};

// The counters as the real-time thread keeps them; read from any thread.
class DeliveryCounters {
public:
    void Delivered(platform::Nanos lateness);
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
    platform::Nanos start{0};
    double framePeriod = 0; // ns per frame
    int frames = 0;
};

// Where a message goes in a block: its frame, never before `cursor` (the
// last offset used, so offsets never go backwards), and how late it is.
struct Placement {
    int offset = 0;
    platform::Nanos lateness{0};
};

// The placement of `m`, due at `latency` after its stamp; none when it falls
// after the block. One whose moment has passed goes at `cursor`, late by as
// much as it missed the block's start.
inline std::optional<Placement> PlaceInBlock(const TimedMessage& m, const Block& block, platform::Nanos latency,
                                             int cursor)
{
    // Rounded up: a message never sounds before its moment.
    const double at = std::ceil(double((m.due + latency - block.start).count()) / block.framePeriod);
    if (at >= block.frames)
        return std::nullopt;
    if (at < 0)
        return Placement{cursor, platform::Nanos(static_cast<int64_t>(-at * block.framePeriod))};
    return Placement{std::max(cursor, static_cast<int>(at)), platform::Nanos(0)};
}

// What a device queue keeps for one port: messages a sender hands over ahead
// of their moments, in any order of stamps, each of which the sender may take
// back until the real-time thread takes it. One sending thread at a time (a
// sender on several serialises its calls), one real-time thread; neither
// blocks or allocates.
//
// When it fills up (the real-time thread has stopped: a server stalled or
// suspended), notes go whole: a note-on is refused while only a reserve is
// left, and the note-off of a refused note-on is refused with it. The reserve
// is for note-offs and other messages, so the note-off of a note-on that was
// taken in is never refused while the reserve lasts (it lasts for as many
// notes as the reserve holds sounding at once).
template <std::size_t Capacity>
class RevocableQueue {
    static_assert((Capacity & (Capacity - 1)) == 0 && Capacity <= 65536, "a power of two, at most 65536");

public:
    static constexpr std::size_t kReserve = Capacity / 8;

    RevocableQueue()
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            free_[i] = static_cast<uint16_t>(Capacity - 1 - i);
        freeCount_ = Capacity;
    }

    // Sending side. A ticket (never 0) to Revoke it by; 0 when refused (full,
    // or the note-off of a refused note-on). A message sent for now (not
    // `ahead`) never goes before one sent for now before it: a late one goes
    // right behind it, as a queue in order would. One refused `ahead` is not
    // sent, and its sender sends it for now at its moment: only that try
    // counts, as dropped and for the pairing of notes, or a note tried twice
    // would be counted twice and a later note of its key split. Until that
    // try, a note-off of its key is refused ahead too: it must follow the
    // note-on's fate, which is not known yet.
    uint64_t Push(const TimedMessage& m, DeliveryCounters& counters, bool ahead = false)
    {
        Reclaim();
        const platform::ShortMessage message{m.bytes[0], m.bytes[1], m.bytes[2]};
        const bool noteOn = m.length == 3 && message.IsNoteOn();
        const bool noteOff = m.length == 3 && message.IsNoteOff();
        const std::size_t key = message.Channel() * 128u + (message.data1 & 0x7F);
        if (noteOn && !ahead && onTriedAhead_[key] > 0)
            --onTriedAhead_[key];
        if (noteOff && ahead && onTriedAhead_[key] > 0)
            return 0;
        if (noteOff && refusedOn_[key] > 0) {
            if (ahead)
                return 0;
            --refusedOn_[key];
            counters.Dropped();
            return 0;
        }
        if (freeCount_ == 0 || (noteOn && freeCount_ <= kReserve)) {
            if (ahead) {
                if (noteOn && onTriedAhead_[key] < 255)
                    ++onTriedAhead_[key];
                return 0;
            }
            if (noteOn && refusedOn_[key] < 255)
                ++refusedOn_[key];
            counters.Dropped();
            return 0;
        }
        const uint16_t slot = free_[--freeCount_];
        const uint64_t ticket = ++sequence_ * Capacity + slot;
        slots_[slot].message = m;
        slots_[slot].ticket = ticket;
        slots_[slot].ahead = ahead;
        slots_[slot].state.store(ticket << 2 | kQueued, std::memory_order_release);
        incoming_.Push(slot);
        return ticket;
    }

    // Sending side: true when the message will never be delivered; false when
    // the real-time thread has it (delivered, or being delivered now).
    bool Revoke(uint64_t ticket)
    {
        if (ticket == 0)
            return false;
        auto& slot = slots_[ticket & (Capacity - 1)];
        uint64_t expected = ticket << 2 | kQueued;
        return slot.state.compare_exchange_strong(expected, ticket << 2 | kRevoked, std::memory_order_acq_rel);
    }

    // Sending side: nothing left to deliver. Revoked messages count until the
    // real-time thread has let go of them (its next block).
    bool Idle()
    {
        Reclaim();
        return freeCount_ == Capacity;
    }

    // Real-time side: the messages due before `end` (a moment already offset
    // by the latency), earliest first (a late one sent for now: behind those
    // sent for now before it), and among equal moments in the order sent. `take(message)` returns false when it has no
    // room for it: the message then stays, with all after it, for the next block.
    template <typename Take>
    void TakeDue(platform::Nanos end, Take&& take)
    {
        Drain();
        while (pendingCount_ > 0) {
            const uint16_t slot = pending_[pendingCount_ - 1];
            Slot& s = slots_[slot];
            const uint64_t ticket = s.ticket;
            if (s.state.load(std::memory_order_acquire) == (ticket << 2 | kRevoked)) {
                Free(slot);
                continue;
            }
            if (s.order >= end)
                break;
            uint64_t expected = ticket << 2 | kQueued;
            if (!s.state.compare_exchange_strong(expected, ticket << 2 | kTaken, std::memory_order_acq_rel)) {
                Free(slot); // revoked just now
                continue;
            }
            if (!take(s.message)) {
                s.state.store(ticket << 2 | kQueued, std::memory_order_release);
                break;
            }
            Free(slot);
        }
    }

private:
    static constexpr uint64_t kQueued = 0, kTaken = 1, kRevoked = 2;

    struct Slot {
        TimedMessage message;
        uint64_t ticket = 0;
        bool ahead = false;
        platform::Nanos order{0}; // where it stands among the others (real-time side)
        std::atomic<uint64_t> state{0};
    };

    // A ring of slot numbers from one side to the other; never fuller than
    // Capacity, as there are only that many slots.
    struct Ring {
        std::array<uint16_t, Capacity> items{};
        alignas(64) std::atomic<std::size_t> head{0};
        alignas(64) std::atomic<std::size_t> tail{0};
        void Push(uint16_t v)
        {
            const std::size_t t = tail.load(std::memory_order_relaxed);
            items[t & (Capacity - 1)] = v;
            tail.store(t + 1, std::memory_order_release);
        }
        bool Pop(uint16_t& v)
        {
            const std::size_t h = head.load(std::memory_order_relaxed);
            if (h == tail.load(std::memory_order_acquire))
                return false;
            v = items[h & (Capacity - 1)];
            head.store(h + 1, std::memory_order_release);
            return true;
        }
    };

    // Sending side: slots the real-time thread has finished with.
    void Reclaim()
    {
        uint16_t slot;
        while (returned_.Pop(slot))
            free_[freeCount_++] = slot;
    }

    // Real-time side: new slots into the pending list, kept latest first so
    // that the earliest is at the end.
    void Drain()
    {
        // Revoked ones go first, wherever they wait, so that their slots are
        // free for the sender again.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pendingCount_; ++i) {
            const Slot& s = slots_[pending_[i]];
            if (s.state.load(std::memory_order_acquire) == (s.ticket << 2 | kRevoked))
                returned_.Push(pending_[i]);
            else
                pending_[kept++] = pending_[i];
        }
        pendingCount_ = kept;
        uint16_t slot;
        while (incoming_.Pop(slot)) {
            Slot& added = slots_[slot];
            added.order = added.message.due;
            if (!added.ahead) {
                // Behind the last one sent for now while that still waits
                // (all sent for now before it have gone when it has).
                const Slot& last = slots_[lastForNow_];
                if (last.state.load(std::memory_order_acquire) == (lastForNowTicket_ << 2 | kQueued))
                    added.order = std::max(added.order, last.order);
                lastForNow_ = slot;
                lastForNowTicket_ = added.ticket;
            }
            const platform::Nanos order = added.order;
            const uint64_t ticket = slots_[slot].ticket;
            std::size_t i = pendingCount_;
            while (i > 0) {
                const Slot& before = slots_[pending_[i - 1]];
                if (before.order > order || (before.order == order && before.ticket > ticket))
                    break;
                pending_[i] = pending_[i - 1];
                --i;
            }
            pending_[i] = slot;
            ++pendingCount_;
        }
    }

    void Free(uint16_t slot)
    {
        --pendingCount_;
        returned_.Push(slot);
    }

    std::array<Slot, Capacity> slots_{};
    Ring incoming_, returned_;
    // Sending side only.
    std::array<uint16_t, Capacity> free_{};
    std::size_t freeCount_ = 0;
    uint64_t sequence_ = 0;
    std::array<uint8_t, 16 * 128> refusedOn_{};    // per key: note-ons refused, their note-offs to refuse
    std::array<uint8_t, 16 * 128> onTriedAhead_{}; // per key: note-ons refused ahead, not yet sent for now
    // Real-time side only.
    std::array<uint16_t, Capacity> pending_{};
    std::size_t pendingCount_ = 0;
    uint16_t lastForNow_ = 0; // the slot and ticket of the last message sent for now
    uint64_t lastForNowTicket_ = 0;
};

// As PlaceMessages, from a RevocableQueue: each message due in `block` at
// `latency` after its stamp, earliest first. `apply(offset, message)` returns
// false when the block has no room for it (a JACK MIDI buffer is full): it
// and all after it wait for the next block. Returns the last offset used.
template <std::size_t Capacity, typename Apply>
int PlaceQueued(RevocableQueue<Capacity>& queue, const Block& block, platform::Nanos latency,
                DeliveryCounters& counters, Apply&& apply)
{
    int cursor = 0;
    const platform::Nanos end =
        block.start - latency + platform::Nanos(static_cast<int64_t>(block.framePeriod * block.frames));
    queue.TakeDue(end, [&](const TimedMessage& m) {
        const std::optional<Placement> place = PlaceInBlock(m, block, latency, cursor);
        if (!place)
            return false; // rounding put it just past the block
        if (!apply(place->offset, m))
            return false;
        counters.Delivered(place->lateness);
        cursor = place->offset;
        return true;
    });
    return cursor;
}

// Places the queued messages that fall in `block` at `latency` after their
// stamps, in the order they were sent: `apply(offset, message)` with offsets
// that never go backwards. A message whose moment has passed goes at the
// earliest offset still free and is counted late; the first one that falls
// after the block stays queued, with all behind it. Returns the last offset
// used (0 when none was).
template <std::size_t Capacity, typename Apply>
int PlaceMessages(MessageQueue<Capacity>& queue, const Block& block, platform::Nanos latency,
                  DeliveryCounters& counters, Apply&& apply)
{
    int cursor = 0;
    while (const TimedMessage* m = queue.Front()) {
        const std::optional<Placement> place = PlaceInBlock(*m, block, latency, cursor);
        if (!place)
            break;
        apply(place->offset, *m);
        counters.Delivered(place->lateness);
        cursor = place->offset;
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
    platform::Nanos BlockStart(platform::Nanos now, int64_t frame, int blockFrames);
    double FramePeriod() const { return framePeriod_; }

private:
    double framePeriod_;
    bool started_ = false;
    double origin_ = 0;     // ns: when frame 0 stands, on the steady clock
    int64_t lastFrame_ = 0; // frame of the previous request
    int behind_ = 0;        // requests in a row far above the envelope
    double lowestBehind_ = 0;
};

} // namespace devices
