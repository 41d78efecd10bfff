#pragma once
// The two virtual clocks the timing tests run on: on time, and late as a
// busy event loop is, every tick 1 to 4 ms after its deadline (never so late
// that a step of 10 ms or more has to be made up). Traces taken from the
// stamps of messages and the schedule of the clock read the same on both.

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace testing_support {

enum class ClockMode { kOnTime, kLate };

inline void UseClockMode(platform::VirtualClock& clock, ClockMode mode)
{
    if (mode == ClockMode::kLate)
        clock.SetLateness([](platform::Nanos deadline) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
            return std::chrono::milliseconds(1 + (ms * 7) % 4);
        });
}

inline std::string ClockModeName(const ::testing::TestParamInfo<ClockMode>& info)
{
    return info.param == ClockMode::kLate ? "LateClock" : "OnTime";
}

#define RSD_ON_BOTH_CLOCKS(Suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Clocks, Suite,                                                                     \
                             ::testing::Values(::testing_support::ClockMode::kOnTime,                           \
                                               ::testing_support::ClockMode::kLate),                            \
                             ::testing_support::ClockModeName)

} // namespace testing_support
