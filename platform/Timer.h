#pragma once
// TTimer: calls OnTimer every Interval milliseconds while it is enabled, from
// the current clock (Qt's event loop in the program, a VirtualClock in tests).

#include "platform/Clock.h"
#include "platform/Component.h"

#include <cstdint>

namespace platform {

class TTimer : public TComponent, private Alarm {
public:
    // Created enabled, with Interval 1000 and no handler.
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    std::string ClassName() const override { return "TTimer"; }

    // Milliseconds. 0 never fires. Changing it while running starts a fresh
    // period; writing the value it has changes nothing.
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t value);

    // Enabling starts a fresh period; writing the value it has changes nothing.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);

    // Called with the timer as Sender. It may free the timer. An exception
    // leaving it goes to the default error report. Setting it while running
    // starts a fresh period.
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

private:
    void Ring() override;
    void Restart();

    uint32_t interval_ = 1000;
    bool enabled_ = true;
    TNotifyEvent onTimer_;

    TimerClock* armedOn_ = nullptr;
    Nanos deadline_{0};
    // Deadline of the tick being handled, while its handler runs.
    bool ringing_ = false;
    Nanos due_{0};
};

} // namespace platform
