// Reverse, rotations and shuffle.

#include "phrase/TSmallMorvaneClasses.h"

#include "platform/Random.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Rotating left by s is the same as rotating right by n - s, so both
// directions reduce to one std::rotate per array: linear in n whatever the
// count, and the same result as that many single-place steps.
void RotateArrays(TMidiArray& m, int64_t leftBy)
{
    const int64_t n = m.Slots();
    if (n == 0)
        return;
    const auto shift = static_cast<std::ptrdiff_t>(leftBy % n);
    if (shift == 0)
        return;
    for (TIntArray* a : {&m.Pitches, &m.Durations, &m.Velocities}) {
        int32_t* p = a->Data();
        std::rotate(p, p + shift, p + n);
    }
}

inline void Exchange(int32_t* a, int32_t i, int32_t j) { std::swap(a[i], a[j]); }

} // namespace

void TMidiArray::Reverse(bool WithPitches, bool WithDurations, bool WithVelocities)
{
    const int64_t n = Slots();
    const std::pair<bool, TIntArray*> arrays[] = {
        {WithPitches, &Pitches}, {WithDurations, &Durations}, {WithVelocities, &Velocities}};
    for (const auto& [selected, array] : arrays) {
        if (!selected)
            continue;
        int32_t* p = array->Data();
        std::reverse(p, p + n);
    }
}

void TMidiArray::RotateLeft(int32_t Count)
{
    if (Count <= 0)
        return;
    RotateArrays(*this, Count);
}

void TMidiArray::RotateRight(int32_t Count)
{
    if (Count <= 0)
        return;
    const int64_t n = Slots();
    if (n == 0)
        return;
    RotateArrays(*this, n - Count % n);
}

void TMidiArray::Shuffle(bool WithPitches, bool WithDurations, float Probability, bool WithVelocities,
                         bool Independent)
{
    platform::RandomSource& random = platform::RandomService::Current();
    const int32_t slots = Slots();
    int32_t* pitches = Pitches.Data();
    int32_t* durations = Durations.Data();
    int32_t* velocities = Velocities.Data();

    // The draws are taken whether or not their array is selected, so that a
    // given sequence of draws always lands on the same slots. The test is made
    // in single precision: a draw just below 1 rounds to 1.0f and then fails
    // against a Probability of 1.0.
    int32_t j = 0;
    float r = 0;
    auto draw = [&] {
        j = random.Integer(slots);
        r = static_cast<float>(random.Real());
    };
    for (int32_t i = 0; i < slots; ++i) {
        draw();
        if (WithPitches && Probability > r)
            Exchange(pitches, i, j);
        if (Independent)
            draw();
        if (WithDurations && Probability > r)
            Exchange(durations, i, j);
        if (Independent)
            draw();
        if (WithVelocities && Probability > r)
            Exchange(velocities, i, j);
    }
}
