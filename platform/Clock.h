#pragma once
// Time as an input. Timers ask the current clock to wake them at a deadline.
// The program runs on QtClock (Qt's event loop, precise timers); tests swap
// in a VirtualClock and move time forward by hand, so timing is exact and
// instant, or late by chosen amounts, as on a busy loop.

#include "platform/Service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace platform {

using Nanos = std::chrono::nanoseconds;

// The steady clock (CLOCK_MONOTONIC), as the running program's timers and
// the devices' stamps both read it, so that a stamp means the same moment to
// each.
inline Nanos SteadyNow()
{
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// Something a clock wakes at its deadline.
class Alarm {
public:
    virtual void Ring() = 0;

protected:
    ~Alarm() = default;
};

class TimerClock {
public:
    virtual ~TimerClock() = default;
    // Monotonic time since an arbitrary start.
    virtual Nanos Now() const = 0;
    // Rings alarm once, at deadline or as soon after as the clock can, never
    // before. Arming an armed alarm moves it. Arm itself never rings: an
    // alarm whose deadline has already passed rings from the clock's next
    // turn (the event loop's next pass), so whoever arms it may go on
    // touching it, and a ring never nests inside the code that armed it.
    virtual void Arm(Alarm& alarm, Nanos deadline) = 0;
    // Harmless on an alarm that is not armed.
    virtual void Disarm(Alarm& alarm) = 0;
    // Disarms and lets go of what the clock keeps for the alarm; called as the
    // alarm dies, possibly from inside its own ring.
    virtual void Forget(Alarm& alarm) { Disarm(alarm); }
};

class QtClock;

// The clock timers use. Fallback: QtClock, Qt's event loop of the thread
// that arms a timer.
using ClockService = Service<TimerClock, QtClock>;
extern template class Service<TimerClock, QtClock>;

// A clock that only moves when told. Alarms ring in deadline order, ties in
// the order they were armed; an alarm armed while ringing for a time not
// later than the target rings in the same Advance.
//
// On time (the default), Now() reads each alarm's deadline while it rings.
// Late (SetLateness), it behaves as a real clock on a busy event loop: each
// ring comes lateBy(deadline) after its deadline, or right after an earlier
// ring that ran later still, and Now() reads that moment while it rings.
// AdvanceTo(target) still rings every alarm due by target, however late,
// so Now() may read past target afterwards.
class VirtualClock final : public TimerClock {
public:
    Nanos Now() const override { return now_; }
    void Arm(Alarm& alarm, Nanos deadline) override;
    void Disarm(Alarm& alarm) override;

    // How late each ring comes (at least 0); an empty function is on time.
    void SetLateness(std::function<Nanos(Nanos deadline)> lateBy) { lateBy_ = std::move(lateBy); }

    void Advance(Nanos by) { AdvanceTo(now_ + by); }
    void AdvanceTo(Nanos target);
    // Rings alarms one deadline at a time until none is armed or the next one
    // lies beyond limit (from now). Returns whether it ran out of alarms.
    bool RunUntilIdle(Nanos limit = std::chrono::hours(24));

    std::size_t Armed() const { return queue_.size(); }
    // Deadline of the next alarm; only valid when Armed() > 0.
    Nanos NextDeadline() const { return queue_.begin()->first.first; }
    // While an alarm rings, the deadline it was armed for (Now() may read
    // later on a late clock); otherwise Now().
    Nanos Scheduled() const { return ringing_ ? ringingDeadline_ : now_; }

private:
    using Key = std::pair<Nanos, uint64_t>;
    Nanos now_{0};
    uint64_t sequence_ = 0;
    std::map<Key, Alarm*> queue_;
    std::unordered_map<Alarm*, Key> keys_;
    std::function<Nanos(Nanos)> lateBy_;
    bool ringing_ = false;
    Nanos ringingDeadline_{0};
};

} // namespace platform
