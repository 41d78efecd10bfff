#include "theory/Pitch.h"
#include "theory/PitchNames.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using theory::Spelling;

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
        EXPECT_EQ(theory::NoteName(c.note), c.sharps);
        EXPECT_EQ(theory::NoteName(c.note, Spelling::Flats), c.flats);
        if (c.note >= 0 && c.note <= 127) {
            EXPECT_EQ(theory::ParseNoteName(c.sharps), c.note);
            EXPECT_EQ(theory::ParseNoteName(c.flats), c.note);
        }
    }
}

TEST(PitchNamesTest, NamesAreReadInAnyCaseWithEitherAccidental)
{
    EXPECT_EQ(theory::ParsePitchClass("Bb"), 10);
    EXPECT_EQ(theory::ParsePitchClass("a#"), 10);
    EXPECT_EQ(theory::ParsePitchClass("E#"), 5);
    EXPECT_EQ(theory::ParsePitchClass("Cb"), 11);
    EXPECT_EQ(theory::ParseNoteName("Cb4"), 59); // the letter's octave, as notation counts it
    EXPECT_EQ(theory::ParseNoteName("B#3"), 60);
    // The signs as printed, U+266D and U+266F.
    EXPECT_EQ(theory::ParsePitchClass("B\u266D"), 10);
    EXPECT_EQ(theory::ParsePitchClass("f\u266F"), 6);
    EXPECT_EQ(theory::ParseNoteName("C\u266D4"), 59);
    EXPECT_EQ(theory::ParseNoteName("F\u266F-1"), 6);
    for (const char* bad : {"", "H", "C##", "Cx", "C4x", "C10", "G#9", "Cb-1", "C", "4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(theory::ParseNoteName(bad));
    }
    for (const char* bad : {"", "H", "C4", "Bbb", " C", "B\u266D\u266D", "B\u266Db", "\u266F", "B\u2669"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(theory::ParsePitchClass(bad));
    }
}

// Every caller converts through these; the messages depend on their wraps.
TEST(PitchRuleTest, APitchSoundsTheNoteBelowItAndBothWrapAtTheEnds)
{
    struct Case {
        const char* name;
        int32_t pitch, note;
    };
    const Case cases[] = {
        {"pitch 61 sounds middle C", 61, 60},
        {"pitch 1 sounds note 0", 1, 0},
        {"a rest's pitch 0 is no note", 0, -1},
        {"the lowest pitch wraps to the highest note", INT32_MIN, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theory::NoteOfPitch(c.pitch), c.note);
        EXPECT_EQ(theory::PitchOfNote(c.note), c.pitch);
    }
    struct Class {
        int64_t n;
        int32_t mod12;
    };
    for (const Class& c : {Class{60, 0}, Class{-1, 11}, Class{-12, 0}, Class{25, 1}, Class{INT64_MIN, 4}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(theory::Mod12(c.n), c.mod12);
    }
    EXPECT_EQ(theory::ClassOfNote(theory::NoteOfPitch(71)), 10); // pitch 71 sounds A#4
}

} // namespace
