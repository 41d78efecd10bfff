#include "platform/Clock.h"

#include "platform/QtClock.h"

namespace platform {

template class Service<TimerClock, QtClock>;

void VirtualClock::Arm(Alarm& alarm, Nanos deadline)
{
    Disarm(alarm);
    const Key key{deadline, sequence_++};
    queue_.emplace(key, &alarm);
    keys_.emplace(&alarm, key);
}

void VirtualClock::Disarm(Alarm& alarm)
{
    const auto it = keys_.find(&alarm);
    if (it == keys_.end())
        return;
    queue_.erase(it->second);
    keys_.erase(it);
}

void VirtualClock::AdvanceTo(Nanos target)
{
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        const auto first = queue_.begin();
        Alarm* alarm = first->second;
        if (first->first.first > now_)
            now_ = first->first.first;
        keys_.erase(alarm);
        queue_.erase(first);
        alarm->Ring();
    }
    if (target > now_)
        now_ = target;
}

bool VirtualClock::RunUntilIdle(Nanos limit)
{
    const Nanos end = now_ + limit;
    while (!queue_.empty()) {
        const Nanos next = NextDeadline();
        if (next > end)
            return false;
        AdvanceTo(next);
    }
    return true;
}

} // namespace platform
