#pragma once
// The clock of the running program: Qt's event loop with precise timers.
// Alarms ring from the loop of the thread that armed them (the UI thread),
// never from inside Arm. Between rings the loop sleeps: nothing spins.

#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>

class QTimer;

namespace platform {

class QtClock final : public TimerClock {
public:
    // Qt's timers take at most INT32_MAX ms; a longer wait is chained from
    // waits of at most longestWait (tests shorten it to see the chain).
    explicit QtClock(std::chrono::milliseconds longestWait = kLongestQtWait);
    ~QtClock() override;

    Nanos Now() const override;
    // A ring comes at the deadline or up to about a millisecond after it
    // (Qt's precise timers count whole milliseconds, rounded up here, and the
    // loop may be busy); never before it.
    void Arm(Alarm& alarm, Nanos deadline) override;
    void Disarm(Alarm& alarm) override;
    void Forget(Alarm& alarm) override;

    static constexpr std::chrono::milliseconds kLongestQtWait{INT32_MAX};

private:
    struct Slot;
    void Wait(Slot& slot);
    void Due(Slot& slot);

    std::chrono::milliseconds longestWait_;
    std::unordered_map<Alarm*, std::unique_ptr<Slot>> slots_;
};

} // namespace platform
