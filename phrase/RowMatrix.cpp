// The 12x12 matrix of a twelve-tone row.

#include "phrase/TSmallMorvaneClasses.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kClasses = 12;

// As NoteNameToNumber spells them, sharps for the black keys.
constexpr const char* kClassNames[kClasses] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

int32_t ClassOf(int32_t pitch)
{
    const int32_t r = pitch % kClasses;
    return r < 0 ? r + kClasses : r;
}

std::string Named(int32_t pitchClass)
{
    return std::to_string(pitchClass) + " (" + kClassNames[pitchClass] + ")";
}

} // namespace

TRowMatrix RowMatrix(std::span<const int32_t> Pitches)
{
    if (Pitches.size() != kClasses)
        throw ENotARow("Not a twelve-tone row: it needs 12 pitches, not " + std::to_string(Pitches.size()));

    int32_t row[kClasses];
    int32_t firstSlot[kClasses];
    std::fill_n(firstSlot, kClasses, -1);
    int32_t repeated = -1; // the first slot whose class came before
    for (int32_t i = 0; i < kClasses; ++i) {
        row[i] = ClassOf(Pitches[static_cast<std::size_t>(i)]);
        if (firstSlot[row[i]] < 0)
            firstSlot[row[i]] = i;
        else if (repeated < 0)
            repeated = i;
    }
    if (repeated >= 0) {
        std::string missing;
        int32_t count = 0;
        for (int32_t c = 0; c < kClasses; ++c) {
            if (firstSlot[c] < 0) {
                missing += (count++ == 0 ? "" : ", ") + Named(c);
            }
        }
        const int32_t again = row[repeated];
        throw ENotARow("Not a twelve-tone row: pitch class " + Named(again) + " stands in slots " +
                       std::to_string(firstSlot[again]) + " and " + std::to_string(repeated) + ", and " + missing +
                       (count == 1 ? " is" : " are") + " missing");
    }

    // Row r is the prime form that starts where the inversion (column 0)
    // stands in row r: P0 moved by the inversion's step from row[0].
    TRowMatrix matrix{};
    for (int32_t r = 0; r < kClasses; ++r)
        for (int32_t c = 0; c < kClasses; ++c)
            matrix[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                ClassOf(row[c] + row[0] - row[r]);
    return matrix;
}
