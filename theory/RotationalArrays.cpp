#include "theory/RotationalArrays.h"

namespace theory {

std::array<RotationalArray, 2> RotationalArraysOf(const PitchClassRow& row)
{
    std::array<RotationalArray, 2> arrays{};
    for (std::size_t h = 0; h < 2; ++h) {
        RotationalArray& a = arrays[h];
        for (std::size_t i = 0; i < 6; ++i)
            a.hexachord[i] = Mod12(row[6 * h + i]);
        for (std::size_t r = 0; r < 6; ++r) {
            const int32_t down = a.hexachord[0] - a.hexachord[r];
            for (std::size_t c = 0; c < 6; ++c)
                a.rows[r][c] = Mod12(a.hexachord[(r + c) % 6] + down);
        }
        for (std::size_t c = 0; c < 6; ++c)
            for (std::size_t r = 0; r < 6; ++r)
                a.verticals[c][r] = a.rows[r][c];
    }
    return arrays;
}

} // namespace theory
