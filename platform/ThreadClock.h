#pragma once
// A clock with a thread of its own, for a program that runs no event loop
// (a Python interpreter, a host that calls in from threads of its own).
// Its alarms ring on that thread, at their deadline or as soon after as the
// thread wakes, never before, in deadline order (ties in the order armed).
// The thread starts with the first alarm armed and sleeps between rings:
// nothing spins, and a program that arms nothing has no thread.
//
// What the alarms reach (the components whose timers they are, the
// services those use) is used by one thread at a time: the clock rings
// with Lock() held, and any other thread holds Lock() while it uses any of
// it. Arm and Disarm are called under Lock() too, as the timers call them
// from the component's calls and from their rings.

#include "platform/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform {

class ThreadClock final : public TimerClock {
public:
    ThreadClock() = default;
    // Stop().
    ~ThreadClock() override;
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;

    // The steady clock, as the devices' stamps read it.
    Nanos Now() const override { return SteadyNow(); }
    // With Lock() held.
    void Arm(Alarm& alarm, Nanos deadline) override;
    void Disarm(Alarm& alarm) override;

    // Held while an alarm rings; not recursive.
    std::mutex& Lock() { return mutex_; }

    // Ends the thread once the ring in progress returns; alarms still armed
    // stay armed and never ring (another Arm starts the thread again). Not
    // from a ring, nor with Lock() held.
    void Stop();

    // Alarms armed now. With Lock() held.
    std::size_t Armed() const { return queue_.size(); }

    // In the child of a fork made while Lock() was held by the forking
    // thread (so that no ring was under way): the parent's thread does not
    // exist here, and its alarms are the parent's. Both are forgotten, never
    // rung or joined, and Lock() is let go; the next Arm starts a thread of
    // the child's own.
    void ForgetAfterFork();

private:
    void Run();

    using Key = std::pair<Nanos, uint64_t>;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Alarm*> queue_;
    std::unordered_map<Alarm*, Key> keys_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace platform
