#include "platform/QtClock.h"

#include <QTimer>

#include <algorithm>

namespace platform {

struct QtClock::Slot {
    Alarm* alarm = nullptr;
    Nanos deadline{0};
    QTimer timer;
};

QtClock::QtClock(std::chrono::milliseconds longestWait) : longestWait_(std::max(longestWait, std::chrono::milliseconds(1)))
{
}

QtClock::~QtClock() = default;

Nanos QtClock::Now() const { return SteadyNow(); }

void QtClock::Arm(Alarm& alarm, Nanos deadline)
{
    auto& slot = slots_[&alarm];
    if (!slot) {
        slot = std::make_unique<Slot>();
        slot->alarm = &alarm;
        slot->timer.setSingleShot(true);
        slot->timer.setTimerType(Qt::PreciseTimer);
        Slot* raw = slot.get();
        QObject::connect(&slot->timer, &QTimer::timeout, [this, raw] { Due(*raw); });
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
    // Rounded up, so the wait never ends before the deadline and the loop
    // sleeps all the way instead of spinning on the last fraction. A deadline
    // already passed waits 0: it rings from the loop's next pass, not here.
    const Nanos left = std::max(slot.deadline - Now(), Nanos(0));
    const auto whole = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), longestWait_);
    slot.timer.start(whole);
}

void QtClock::Due(Slot& slot)
{
    // Not there yet: the end of one link of a chained long wait.
    if (Now() < slot.deadline) {
        Wait(slot);
        return;
    }
    // The slot stays for the alarm's next arming; the ring may re-arm it or
    // forget it, so nothing here touches the slot afterwards.
    slot.alarm->Ring();
}

} // namespace platform
