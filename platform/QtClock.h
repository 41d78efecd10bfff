#pragma once
// The clock of the running program: Qt's event loop with precise timers.
// Alarms ring from the loop of the thread that armed them (the UI thread).

#include "platform/Clock.h"

#include <memory>
#include <unordered_map>

class QTimer;

namespace platform {

class QtClock final : public TimerClock {
public:
    QtClock();
    ~QtClock() override;

    Nanos Now() const override;
    void Arm(Alarm& alarm, Nanos deadline) override;
    void Disarm(Alarm& alarm) override;
    void Forget(Alarm& alarm) override;

private:
    struct Slot;
    void Wait(Slot& slot);

    std::unordered_map<Alarm*, std::unique_ptr<Slot>> slots_;
};

} // namespace platform
