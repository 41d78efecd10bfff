#include "platform/Timer.h"

#include "platform/ErrorReport.h"

namespace platform {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer()
{
    if (armedOn_ != nullptr)
        armedOn_->Forget(*this);
}

void TTimer::SetInterval(uint32_t value)
{
    if (value == interval_)
        return;
    interval_ = value;
    Restart();
}

void TTimer::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    Restart();
}

void TTimer::Restart()
{
    if (armedOn_ != nullptr)
        armedOn_->Disarm(*this);
    if (!enabled_ || interval_ == 0 || !onTimer_)
        return;
    TimerClock& clock = ClockService::Current();
    if (armedOn_ != nullptr && armedOn_ != &clock)
        armedOn_->Forget(*this);
    armedOn_ = &clock;

    const Nanos period = std::chrono::milliseconds(interval_);
    const Nanos now = clock.Now();
    // A period started from inside this timer's own tick counts from the
    // moment the tick was due, so the lateness of one tick does not push
    // back every later one. A tick later than a whole period starts afresh
    // from now instead of firing a burst to catch up.
    const bool fromDue = ringing_ && due_ + period > now;
    deadline_ = (fromDue ? due_ : now) + period;
    clock.Arm(*this, deadline_);
}

void TTimer::Ring()
{
    const ComponentWatch watch(*this); // the handler may free the timer
    ringing_ = true;
    due_ = deadline_;
    Restart(); // the next period of a repeating timer
    const TNotifyEvent handler = onTimer_;
    try {
        handler(this);
    } catch (...) {
        ReportCurrentException();
    }
    if (!watch.Gone())
        ringing_ = false;
}

} // namespace platform
