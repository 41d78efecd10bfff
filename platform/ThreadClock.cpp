#include "platform/ThreadClock.h"

#include "platform/ErrorReport.h"

#include <chrono>
#include <new>

namespace platform {

ThreadClock::~ThreadClock() { Stop(); }

void ThreadClock::Arm(Alarm& alarm, Nanos deadline)
{
    Disarm(alarm);
    const Key key{deadline, sequence_++};
    queue_.emplace(key, &alarm);
    keys_.emplace(&alarm, key);
    if (!thread_.joinable()) {
        stopping_ = false;
        // It takes the lock its caller holds, so it rings nothing before
        // the caller lets go: never inside the code that armed the alarm.
        thread_ = std::thread([this] { Run(); });
    } else if (queue_.begin()->second == &alarm) {
        wake_.notify_one(); // sooner than the thread sleeps for
    }
}

void ThreadClock::Disarm(Alarm& alarm)
{
    const auto it = keys_.find(&alarm);
    if (it == keys_.end())
        return;
    queue_.erase(it->second);
    keys_.erase(it);
}

void ThreadClock::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    thread_ = std::thread();
}

void ThreadClock::ForgetAfterFork()
{
    queue_.clear();
    keys_.clear();
    stopping_ = false;
    // Their objects describe the parent's thread, and a waiter that is not
    // here: made afresh in place, the old ones left as they are, since
    // destroying a joinable thread would end the process.
    new (&thread_) std::thread();
    new (&wake_) std::condition_variable();
    mutex_.unlock();
}

void ThreadClock::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto [key, alarm] = *queue_.begin();
        if (key.first > Now()) {
            wake_.wait_until(lock, std::chrono::steady_clock::time_point(
                                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(key.first)));
            continue;
        }
        queue_.erase(queue_.begin());
        keys_.erase(alarm);
        try {
            alarm->Ring();
        } catch (...) {
            ReportCurrentException();
        }
    }
}

} // namespace platform
