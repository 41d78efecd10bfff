#pragma once
// Rotational arrays, as composers build them from a row's hexachords: each
// hexachord's six rotations, every one transposed to begin on the
// hexachord's first class, read across as lines and down as verticals.

#include "theory/Rows.h"

#include <array>
#include <cstdint>

namespace theory {

using Hexachord = std::array<int32_t, 6>;

struct RotationalArray {
    Hexachord hexachord{}; // as the row gives it
    // rows[r]: the hexachord rotated to begin on its (r+1)-th class, then
    // transposed by the interval from that class down to the first, so every
    // row begins on hexachord[0]; rows[0] is the hexachord itself.
    std::array<Hexachord, 6> rows{};
    // verticals[c]: the classes of column c, rows 0..5 in order (column 0 is
    // hexachord[0] six times).
    std::array<Hexachord, 6> verticals{};
};

// The arrays of the row's two hexachords, first and second.
std::array<RotationalArray, 2> RotationalArraysOf(const PitchClassRow& row);

} // namespace theory
