#include "phrase/PitchNames.h"

#include <gtest/gtest.h>

namespace {

using phrase::Spelling;

TEST(PitchNamesTest, NotesAreNamedAsTheySound)
{
    struct Case {
        int32_t note;
        const char* sharps;
        const char* flats;
    };
    const Case cases[] = {
        {0, "C-1", "C-1"}, {21, "A0", "A0"}, {60, "C4", "C4"}, {61, "C#4", "Db4"},
        {69, "A4", "A4"},  {70, "A#4", "Bb4"}, {127, "G9", "G9"}, {-1, "?", "?"}, {128, "?", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(phrase::NoteName(c.note), c.sharps);
        EXPECT_EQ(phrase::NoteName(c.note, Spelling::Flats), c.flats);
        if (c.note >= 0 && c.note <= 127) {
            EXPECT_EQ(phrase::ParseNoteName(c.sharps), c.note);
            EXPECT_EQ(phrase::ParseNoteName(c.flats), c.note);
        }
    }
}

TEST(PitchNamesTest, NamesAreReadInAnyCaseWithEitherAccidental)
{
    EXPECT_EQ(phrase::ParsePitchClass("Bb"), 10);
    EXPECT_EQ(phrase::ParsePitchClass("a#"), 10);
    EXPECT_EQ(phrase::ParsePitchClass("E#"), 5);
    EXPECT_EQ(phrase::ParsePitchClass("Cb"), 11);
    EXPECT_EQ(phrase::ParseNoteName("Cb4"), 59); // the letter's octave, as notation counts it
    EXPECT_EQ(phrase::ParseNoteName("B#3"), 60);
    for (const char* bad : {"", "H", "C##", "Cx", "C4x", "C10", "G#9", "Cb-1", "C", "4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(phrase::ParseNoteName(bad));
    }
    for (const char* bad : {"", "H", "C4", "Bbb", " C"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(phrase::ParsePitchClass(bad));
    }
}

} // namespace
