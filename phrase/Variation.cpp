// Random variation, random refills and twelve-tone rows.

#include "phrase/TSmallMorvaneClasses.h"

#include "platform/Component.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// The range of an integer draw, computed without overflow. A range wider than
// the draw can take (more than INT32_MAX values) is held to INT32_MAX rather
// than wrapped, which would turn the widest ranges into a draw over 0 or less
// and so into a constant. Ranges of 0 or less stay so: such a draw answers 0.
int32_t DrawRange(int64_t n)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Low + a draw over High - Low + 1, in wrapping arithmetic.
inline int32_t DrawBetween(platform::RandomSource& random, int32_t low, int32_t range)
{
    return static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(random.Integer(range)));
}

void Vary(int32_t* a, int32_t slots, int32_t up, int32_t down, float probability)
{
    platform::RandomSource& random = platform::RandomService::Current();
    const int32_t upRange = DrawRange(int64_t{up} + 1);
    const int32_t downRange = DrawRange(int64_t{down} + 1);
    // Compared at full precision, unlike Shuffle's single-precision test.
    const long double p = probability;
    for (int32_t i = 0; i < slots; ++i) {
        if (!(random.Real() < p))
            continue;
        const auto raise = static_cast<uint32_t>(random.Integer(upRange));
        const auto lower = static_cast<uint32_t>(random.Integer(downRange));
        // Unbounded by design; it wraps at the 32-bit ends.
        a[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) + raise - lower);
    }
}

void Fill(int32_t* a, int32_t slots, int32_t low, int32_t high)
{
    platform::RandomSource& random = platform::RandomService::Current();
    const int32_t range = DrawRange(int64_t{high} - low + 1);
    for (int32_t i = 0; i < slots; ++i)
        a[i] = DrawBetween(random, low, range);
}

} // namespace

void TMidiArray::VaryPitches(int32_t Up, int32_t Down, float Probability)
{
    Vary(Pitches.Data(), Slots(), Up, Down, Probability);
}

void TMidiArray::VaryDurations(int32_t Up, int32_t Down, float Probability)
{
    Vary(Durations.Data(), Slots(), Up, Down, Probability);
}

void TMidiArray::VaryVelocities(int32_t Up, int32_t Down, float Probability)
{
    Vary(Velocities.Data(), Slots(), Up, Down, Probability);
}

void TMidiArray::RandomPitches(int32_t Low, int32_t High) { Fill(Pitches.Data(), Slots(), Low, High); }

void TMidiArray::RandomVelocities(int32_t Low, int32_t High) { Fill(Velocities.Data(), Slots(), Low, High); }

void TMidiArray::RandomDurations(int32_t Low, int32_t High, int32_t Step)
{
    platform::RandomSource& random = platform::RandomService::Current();
    int32_t* d = Durations.Data();
    const int32_t slots = Slots();
    const int32_t range = DrawRange(int64_t{High} - Low + 1);
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t v = DrawBetween(random, Low, range);
        // Raised at the first slot, after its draw, so nothing has changed yet.
        if (Step == 0)
            throw platform::EZeroDivide("Division by zero: duration step 0");
        // INT32_MIN rem -1 overflows, though its remainder is 0 as for any
        // step of size 1. The remainder takes v's sign and is smaller than
        // Step, so v minus it stays in range.
        const int32_t rem = Step == -1 ? 0 : v % Step;
        d[i] = v - rem;
    }
}

void SeedRandom(uint64_t Seed) { platform::RandomService::Current().Seed(Seed); }

namespace {

constexpr int32_t kRowLength = 12;

} // namespace

void TMidiArray::MakeRow(int32_t Octave)
{
    Clear();
    // 12 * Octave wraps for octaves far outside any keyboard instead of
    // overflowing; nothing else bounds the row's pitches.
    const uint32_t lowest = 12u * static_cast<uint32_t>(Octave);
    for (int32_t i = 0; i < kRowLength; ++i)
        AddNote(static_cast<int32_t>(lowest + static_cast<uint32_t>(i)), 400, 100);
    Shuffle(true, false, 1.0f, false, false);
    RandomDurations(100, 1200, 100);
    RandomVelocities(40, 127);
}

void TMidiArray::MakeSpreadRow()
{
    Clear();
    for (int32_t i = 0; i < kRowLength; ++i) {
        const int32_t octave = platform::RandomService::Current().Integer(4);
        AddNote(48 + 12 * octave + i, 400, 100);
    }
    Shuffle(true, false, 1.0f, false, false);
    RandomDurations(100, 1200, 100);
    RandomVelocities(40, 127);
}
