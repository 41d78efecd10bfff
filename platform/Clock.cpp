#include "platform/Clock.h"

#include "platform/QtClock.h"

#include <algorithm>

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
        const Nanos deadline = first->first.first;
        keys_.erase(alarm);
        queue_.erase(first);
        const Nanos late = lateBy_ ? std::max(Nanos(0), lateBy_(deadline)) : Nanos(0);
        now_ = std::max(now_, deadline + late);
        // A ring may advance the clock itself (a nested event loop).
        const auto outer = std::make_pair(ringing_, ringingDeadline_);
        ringing_ = true;
        ringingDeadline_ = deadline;
        alarm->Ring();
        std::tie(ringing_, ringingDeadline_) = outer;
    }
    now_ = std::max(now_, target);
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
