// Inversion, transposition and tempo.

#include "phrase/TSmallMorvaneClasses.h"

#include "phrase/TempoScaling.h"

#include <cstdint>

void TMidiArray::Invert(int32_t Low, int32_t High)
{
    int32_t* p = Pitches.Data();
    const int32_t slots = Slots();
    if (slots == 0)
        return;

    // Mirroring every interval about the first pitch telescopes to
    // 2 * first - pitch, so the line can be written in place, without a copy
    // of the old pitches. It wraps modulo 2^32, as a running sum of 32-bit
    // differences would.
    const uint32_t twiceAxis = 2u * static_cast<uint32_t>(p[0]);
    bool roseAbove = false;
    bool fellBelow = false;
    for (int32_t k = 1; k < slots; ++k) {
        const auto t = static_cast<int32_t>(twiceAxis - static_cast<uint32_t>(p[k]));
        p[k] = t;
        fellBelow |= t < Low;
        roseAbove |= t > High;
    }
    if (!roseAbove && !fellBelow)
        return;

    // The bounds are widened to 64 bits so that Low + 12 and High - 12 cannot
    // wrap; a value then only moves when it stays strictly inside the bound it
    // moves toward, which also keeps v - 12 and v + 12 in range.
    const int64_t lowerAbove = int64_t{Low} + 12;
    const int64_t raiseBelow = int64_t{High} - 12;
    for (int32_t k = 0; k < slots; ++k) {
        int32_t v = p[k];
        if (roseAbove && v > lowerAbove)
            v -= 12;
        if (fellBelow && v < raiseBelow)
            v += 12;
        p[k] = v;
    }
}

void TMidiArray::Transpose(int32_t Semitones)
{
    int32_t* p = Pitches.Data();
    const int32_t slots = Slots();
    for (int32_t i = 0; i < slots; ++i) {
        int64_t v = int64_t{p[i]} + Semitones;
        if (v > 127)
            v = 127;
        if (v < 1)
            v = 1;
        p[i] = static_cast<int32_t>(v);
    }
}

void TMidiArray::ScaleTempo(int32_t Percent)
{
    phrase::ScaleDurations(Durations.Data(), Slots(), Percent);
}
