#include "devices/TimedDelivery.h"

namespace devices {
namespace {

// How fast a sound card's clock may run from the steady clock: real ones
// stay within 100 ppm.
constexpr double kMaxDrift = 2e-4;
// A stream whose requests come this much later than its envelope (plus two
// blocks), this many times in a row, has lost time and starts a new origin.
constexpr double kLostTime = 10e6; // ns
constexpr int kRequestsToRestart = 16;

} // namespace

bool WellFormed(const uint8_t* bytes, std::size_t length)
{
    if (length == 0 || length > 3 || !(bytes[0] & 0x80))
        return false;
    for (std::size_t i = 1; i < length; ++i)
        if (bytes[i] & 0x80)
            return false;
    return true;
}

std::optional<TimedMessage> ToTimedMessage(const uint8_t* bytes, std::size_t length, platform::Nanos stamp)
{
    if (!WellFormed(bytes, length))
        return std::nullopt;
    TimedMessage m{stamp, {}, static_cast<uint8_t>(length)};
    std::copy(bytes, bytes + length, m.bytes.begin());
    return m;
}

void DeliveryCounters::Delivered(platform::Nanos lateness)
{
    // One writer, the device's real-time thread: no read-modify-write needed.
    delivered_.store(delivered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (lateness > platform::Nanos(0)) {
        late_.store(late_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (lateness.count() > worst_.load(std::memory_order_relaxed))
            worst_.store(lateness.count(), std::memory_order_relaxed);
    }
}

DeliveryCounts DeliveryCounters::Read() const
{
    return {delivered_.load(std::memory_order_relaxed), late_.load(std::memory_order_relaxed),
            platform::Nanos(worst_.load(std::memory_order_relaxed)), dropped_.load(std::memory_order_relaxed)};
}

platform::Nanos StreamClock::BlockStart(platform::Nanos now, int64_t frame, int blockFrames)
{
    const double observed = double(now.count()) - double(frame) * framePeriod_;
    if (!started_) {
        started_ = true;
        origin_ = observed;
    } else {
        origin_ += double(frame - lastFrame_) * framePeriod_ * kMaxDrift;
        if (observed < origin_)
            origin_ = observed;
        if (observed - origin_ > kLostTime + 2.0 * blockFrames * framePeriod_) {
            lowestBehind_ = behind_ == 0 ? observed : std::min(lowestBehind_, observed);
            if (++behind_ >= kRequestsToRestart) {
                origin_ = lowestBehind_;
                behind_ = 0;
            }
        } else {
            behind_ = 0;
        }
    }
    lastFrame_ = frame;
    return platform::Nanos(static_cast<int64_t>(origin_ + double(frame) * framePeriod_));
}

} // namespace devices
