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
    int32_t* const arrays[] = {Pitches.Data(), Durations.Data(), Velocities.Data()};
    const bool selected[] = {WithPitches, WithDurations, WithVelocities};
    // Per slot: one partner and one test for all three arrays, or one each.
    const int perSlot = Independent ? 3 : 1;

    // The draws are taken whether or not their array is selected, so that a
    // given sequence of draws always lands on the same slots. The test is made
    // in single precision: a draw just below 1 rounds to 1.0f and then fails
    // against a Probability of 1.0.
    struct Draw {
        int32_t partner;
        float r;
    };
    // The draws never depend on the phrase, so those of a block of slots are
    // taken first, in the same order, and the partners' elements fetched
    // while they are: in a long phrase each partner is a miss in the cache.
    constexpr int32_t kBlock = 32;
    Draw block[kBlock][3];
    for (int32_t start = 0; start < slots; start += kBlock) {
        const int32_t end = std::min(slots, start + kBlock);
        for (int32_t i = start; i < end; ++i) {
            for (int k = 0; k < perSlot; ++k) {
                Draw& d = block[i - start][k];
                d.partner = random.Integer(slots);
                d.r = static_cast<float>(random.Real());
                for (int a = 0; a < 3; ++a)
                    if (selected[a] && (k == a || !Independent))
                        __builtin_prefetch(arrays[a] + d.partner, 1);
            }
        }
        for (int32_t i = start; i < end; ++i) {
            for (int a = 0; a < 3; ++a) {
                const Draw& d = block[i - start][Independent ? a : 0];
                if (selected[a] && Probability > d.r)
                    Exchange(arrays[a], i, d.partner);
            }
        }
    }
}
