#pragma once
// TTimer: calls OnTimer every Interval milliseconds while it is enabled, from
// the current clock (Qt's event loop in the program, a VirtualClock in tests).
//
// Schedule. Ticks are due every Interval from the moment the timer started
// (enabled, or given another Interval or OnTimer, outside a tick), so a late
// tick does not push back the ones after it. A period started from inside a
// tick counts from the moment that tick was due. Lateness is made up over
// the next ticks: each is still due on the schedule, but comes no sooner
// than min(Interval, kCatchUpStep) after the handler of the one before
// returned, so making up never turns into a burst.
//
// A timer never ticks inside its own OnTimer, even when the handler runs a
// nested event loop past further due times: the next period is armed once
// the handler has returned.

#include "platform/Clock.h"
#include "platform/Component.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

class TTimer : public TComponent, private Alarm {
public:
    // The shortest step between two ticks while lateness is made up: the
    // shortest note a playback plays, so catching up never plays notes
    // closer together than a phrase itself can.
    static constexpr Nanos kCatchUpStep = std::chrono::milliseconds(5);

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
    // Enables the timer (afresh if it runs) with its first period counted
    // from start, a moment on the current clock (the moment a first note was
    // stamped, say) rather than from now. A period already over by then is
    // made up as a late tick is.
    void EnableFrom(Nanos start);

    // Called with the timer as Sender. It may free the timer. An exception
    // leaving it goes to the default error report. Setting it while running
    // starts a fresh period.
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

    // While OnTimer runs: the moment this tick was due on the schedule,
    // however late it came; a message sent for the tick carries it as its
    // stamp. Otherwise: when the next tick is due, if one is.
    Nanos Due() const { return ringing_ ? due_ : scheduled_; }

private:
    void Ring() override;
    void Restart(std::optional<Nanos> start = std::nullopt);
    bool Runs() const { return enabled_ && interval_ != 0 && onTimer_; }
    Nanos Period() const { return std::chrono::milliseconds(interval_); }
    void ArmFor(Nanos scheduled);

    uint32_t interval_ = 1000;
    bool enabled_ = true;
    TNotifyEvent onTimer_;

    TimerClock* armedOn_ = nullptr;
    Nanos scheduled_{0}; // when the next tick is due
    // While the handler runs: when this tick was due, and where the next
    // period counts from.
    bool ringing_ = false;
    Nanos due_{0};
    Nanos origin_{0};
};

} // namespace platform
