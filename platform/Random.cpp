#include "platform/Random.h"

#include <chrono>
#include <limits>

namespace platform {

template class Service<RandomSource, DefaultRandom>;

DefaultRandom::DefaultRandom() { SeedFromClock(); }

void DefaultRandom::SeedFromClock()
{
    engine_.seed(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int32_t DefaultRandom::Integer(int32_t n)
{
    if (n <= 0)
        return 0;
    // Lemire's multiply-and-reject: unbiased and cheaper than a modulo. The
    // rejection threshold (below n) needs a division, so it is computed only
    // when the low half falls below n, which is rare; the answers are the same.
    const uint64_t range = static_cast<uint64_t>(n);
    uint64_t m = (engine_() >> 32) * range;
    if ((m & 0xFFFFFFFFu) < range) {
        const uint64_t threshold = (uint64_t{1} << 32) % range;
        while ((m & 0xFFFFFFFFu) < threshold)
            m = (engine_() >> 32) * range;
    }
    return static_cast<int32_t>(m >> 32);
}

long double DefaultRandom::Real()
{
    static_assert(std::numeric_limits<long double>::digits >= 64, "extended precision needs a 64-bit significand");
    // Every 64-bit integer is exact in long double, so the result is < 1. The
    // signed conversion plus 2^63 is exact too, and avoids the branch that an
    // unsigned 64-bit conversion costs; scaling by 2^-64 is exact.
    const auto shifted = static_cast<int64_t>(engine_() ^ (uint64_t{1} << 63));
    return (static_cast<long double>(shifted) + 0x1p63L) * 0x1p-64L;
}

ScriptedRandom& ScriptedRandom::Integers(std::initializer_list<int32_t> values)
{
    integers_.insert(integers_.end(), values);
    return *this;
}

ScriptedRandom& ScriptedRandom::Integers(const std::vector<int32_t>& values)
{
    integers_.insert(integers_.end(), values.begin(), values.end());
    return *this;
}

ScriptedRandom& ScriptedRandom::Reals(std::initializer_list<long double> values)
{
    reals_.insert(reals_.end(), values);
    return *this;
}

int32_t ScriptedRandom::Integer(int32_t n)
{
    draws.push_back({Draw::kInteger, n});
    if (n <= 0 || integers_.empty())
        return 0;
    const int32_t v = integers_.front();
    integers_.pop_front();
    return v;
}

long double ScriptedRandom::Real()
{
    draws.push_back({Draw::kReal, 0});
    if (reals_.empty())
        return 0;
    const long double v = reals_.front();
    reals_.pop_front();
    return v;
}

} // namespace platform
