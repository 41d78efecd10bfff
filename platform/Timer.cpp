#include "platform/Timer.h"

#include "platform/ErrorReport.h"

#include <algorithm>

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

void TTimer::EnableFrom(Nanos start)
{
    enabled_ = true;
    Restart(start);
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    Restart();
}

void TTimer::Restart(std::optional<Nanos> start)
{
    if (ringing_) {
        // Not armed while the handler runs, and armed when it returns, so the
        // tick cannot nest in itself.
        origin_ = start.value_or(due_);
        return;
    }
    if (armedOn_ != nullptr)
        armedOn_->Disarm(*this);
    if (Runs())
        ArmFor(start.value_or(ClockService::Current().Now()) + Period());
}

void TTimer::ArmFor(Nanos scheduled)
{
    TimerClock& clock = ClockService::Current();
    if (armedOn_ != nullptr && armedOn_ != &clock)
        armedOn_->Forget(*this);
    armedOn_ = &clock;
    scheduled_ = scheduled;
    // Never sooner than the catch-up step: an overdue deadline would ring on
    // the loop's next pass, and a run of them would come as a burst.
    const Nanos soonest = clock.Now() + std::min(Period(), kCatchUpStep);
    clock.Arm(*this, std::max(scheduled_, soonest));
}

void TTimer::Ring()
{
    const ComponentWatch watch(*this); // the handler may free the timer
    ringing_ = true;
    due_ = scheduled_;
    origin_ = due_; // a running timer's next period counts from here
    const TNotifyEvent handler = onTimer_;
    try {
        if (handler)
            handler(this);
    } catch (...) {
        ReportCurrentException();
    }
    if (watch.Gone())
        return;
    ringing_ = false;
    if (Runs())
        ArmFor(origin_ + Period());
}

} // namespace platform
