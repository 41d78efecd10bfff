// Interval and tempo: Invert's mirrored line and octave move, Transpose's
// clamp and ScaleTempo's extended-precision rule.

#include "Fixtures.h"

#include <cstdint>

using namespace testing_support;

namespace {

// A phrase with the given pitches; durations and velocities tell the slot.
void WithPitches(TMidiArray& m, const std::vector<int32_t>& pitches)
{
    m.SetHigh(static_cast<int32_t>(pitches.size()) - 1);
    for (int32_t i = 0; i < static_cast<int32_t>(pitches.size()); ++i) {
        m.Pitches[i] = pitches[static_cast<std::size_t>(i)];
        m.Durations[i] = 300 + i;
        m.Velocities[i] = 60 + i;
    }
}

void WithDurations(TMidiArray& m, const std::vector<int32_t>& durations)
{
    m.SetHigh(static_cast<int32_t>(durations.size()) - 1);
    for (int32_t i = 0; i < static_cast<int32_t>(durations.size()); ++i) {
        m.Pitches[i] = 40 + i;
        m.Durations[i] = durations[static_cast<std::size_t>(i)];
        m.Velocities[i] = 60 + i;
    }
}

class IntervalTest : public VirtualWorld {
protected:
    TMidiArray m{nullptr};
};

TEST_F(IntervalTest, InvertWorkedExamples)
{
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* name;
        std::vector<int32_t> before;
        int32_t low, high;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {"inside the range: no mark", {60, 64, 67}, 0, 127, {60, 56, 53}},
        {"fell below: raised an octave", {10, 25, 30}, 0, 127, {22, 7, 2}},
        {"rose above: lowered, and may stay above", {120, 100, 90}, 0, 127, {108, 128, 138}},
        {"fell below a narrow range: only what stays below High moves", {60, 50, 75}, 48, 72, {60, 70, 57}},
        {"both marks: lowered, then raised again", {60, 45, 80}, 48, 72, {60, 63, 52}},
        {"the demo phrase", Range(40, 90), 0, 127, Range(52, 2, -1)},
        {"the first pitch is never tested", {200, 300}, 0, 127, {200, 100}},
        {"two slots: 2 * p0 - p1", {60, 67}, 0, 127, {60, 53}},
        {"one slot", {90}, 0, 127, {90}},
        {"the line wraps at the 32-bit ends", {kMax, kMin}, 0, 127, {kMax - 12, kMax - 13}},
        {"Low near the top: Low + 12 does not wrap, nothing is lowered", {60, 50}, kMax - 5, 0, {60, 70}},
        {"High near the bottom: High - 12 does not wrap, nothing is raised", {60, 200}, 0, kMin + 5, {48, -80}},
        {"the line wraps past the top and is raised from the bottom", {kMax, kMax - 1}, kMax, kMax,
         {kMax, kMin + 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        if (c.before.size() == 1) {
            a.Clear();
            a.Pitches[0] = c.before[0];
        } else {
            WithPitches(a, c.before);
        }
        const Phrase start = Of(a);
        a.Invert(c.low, c.high);
        EXPECT_EQ(Of(a), (Phrase{c.after, start.durations, start.velocities}));
    }
}

TEST_F(IntervalTest, InvertTwiceOnTheDemoDoesNotComeBack)
{
    FillDemo(m);
    m.Invert(0, 127);
    EXPECT_EQ(Of(m).pitches, Range(52, 2, -1));
    m.Invert(0, 127);
    EXPECT_EQ(Of(m).pitches, Range(52, 102));
}

TEST_F(IntervalTest, TransposeHoldsPitchesToOneThrough127)
{
    struct Case {
        const char* name;
        std::vector<int32_t> before;
        int32_t semitones;
        std::vector<int32_t> after;
    };
    const Case cases[] = {
        {"demo phrase up one", Range(40, 90), 1, Range(41, 91)},
        {"far up: every pitch 127", Range(40, 90), 200, std::vector<int32_t>(51, 127)},
        {"far down: every pitch 1, not 0", Range(40, 90), -200, std::vector<int32_t>(51, 1)},
        {"an empty slot gets at least 1", {60, 0}, 0, {60, 1}},
        {"the 32-bit ends do not overflow", {100, -5, INT32_MAX}, INT32_MAX, {127, 127, 127}},
        {"the 32-bit ends do not overflow, downward", {100, 5, INT32_MIN}, INT32_MIN, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        WithPitches(a, c.before);
        const Phrase start = Of(a);
        a.Transpose(c.semitones);
        EXPECT_EQ(Of(a), (Phrase{c.after, start.durations, start.velocities}));
    }
}

TEST_F(IntervalTest, ScaleTempoFollowsTheExtendedPrecisionRule)
{
    struct Case {
        const char* name;
        int32_t percent;
        std::vector<int32_t> before, after;
    };
    const Case cases[] = {
        {"125: the float result, one below the exact quotient", 125, {1000, 150, 10}, {799, 119, 7}},
        {"200: halves, dropping the half, and raises 4 to 5", 200, {150, 9}, {75, 5}},
        {"50 doubles", 50, {150, 1}, {300, 5}},
        {"100 changes only durations below 5", 100, {150, 5, 4, 0, -7}, {150, 5, 5, 5, 5}},
        {"a negative tempo gives 5", -100, {150, 0, 1}, {5, 5, 5}},
        {"a negative tempo makes a negative duration positive", -100, {-150, 150}, {150, 5}},
        {"beyond the 32-bit range: saturates, never negative", 1, {30'000'000, INT32_MAX}, {INT32_MAX, INT32_MAX}},
        {"the most negative duration at a negative tempo saturates", -1, {INT32_MIN, 7}, {INT32_MAX, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        WithDurations(a, c.before);
        const Phrase start = Of(a);
        a.ScaleTempo(c.percent);
        EXPECT_EQ(Of(a), (Phrase{start.pitches, c.after, start.velocities}));
    }
}

TEST_F(IntervalTest, ScaleTempoZeroRaisesBeforeAnyChange)
{
    WithDurations(m, {150, 3, 650});
    const Phrase start = Of(m);
    EXPECT_THROW(m.ScaleTempo(0), platform::EZeroDivide);
    EXPECT_EQ(Of(m), start) << "not even the 3 is raised to 5";
}

} // namespace
