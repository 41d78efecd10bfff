#include "platform/QtClock.h"

#include <QTimer>

namespace platform {

// Qt's precise timers count whole milliseconds from the moment they start.
// A deadline is therefore reached in two moves: a precise timer for the
// whole milliseconds left, then zero-interval passes of the event loop for
// the final fraction, so a ring is neither early nor up to a millisecond
// late.
struct QtClock::Slot {
    Alarm* alarm = nullptr;
    Nanos deadline{0};
    QTimer timer;
};

QtClock::QtClock() = default;
QtClock::~QtClock() = default;

Nanos QtClock::Now() const
{
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

void QtClock::Arm(Alarm& alarm, Nanos deadline)
{
    auto& slot = slots_[&alarm];
    if (!slot) {
        slot = std::make_unique<Slot>();
        slot->alarm = &alarm;
        slot->timer.setSingleShot(true);
        slot->timer.setTimerType(Qt::PreciseTimer);
        Slot* raw = slot.get();
        QObject::connect(&slot->timer, &QTimer::timeout, [this, raw] { Wait(*raw); });
    }
    slot->deadline = deadline;
    Wait(*slot);
}

void QtClock::Disarm(Alarm& alarm)
{
    const auto it = slots_.find(&alarm);
    if (it != slots_.end())
        it->second->timer.stop();
}

void QtClock::Forget(Alarm& alarm)
{
    // Qt allows a timer to be deleted from inside its own timeout signal,
    // which is where a timer that frees itself in its handler ends up.
    slots_.erase(&alarm);
}

void QtClock::Wait(Slot& slot)
{
    const Nanos left = slot.deadline - Now();
    if (left > Nanos(0)) {
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(left);
        slot.timer.start(whole);
        return;
    }
    // The slot stays for the alarm's next arming; the ring may re-arm it.
    slot.alarm->Ring();
}

} // namespace platform
