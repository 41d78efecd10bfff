// Standard MIDI Files read as scores (formats/MidiScore.h): a table of
// files built here, each with the parts, voices, tempo map and signatures
// its events mean, and what the reader says it changed.

#include "ScoreText.h"
#include "SmfBytes.h"

#include "formats/MidiScore.h"
#include "score/Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace testing_support;
using namespace testing_support::smf;
using score::Fraction;
using Track = SmfTrack;

score::Score Read(const std::string& file, formats::MidiScoreImport* report = nullptr)
{
    return formats::ReadMidiScore({reinterpret_cast<const unsigned char*>(file.data()), file.size()}, "\"in.mid\"",
                                  report);
}

constexpr int kDivision = 480; // ticks a quarter

TEST(MidiScore, FilesWithKnownScores)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"every track and channel with notes a part: its name, program and channel",
         SmfOf(1, kDivision,
             {Track().Tempo(0, 500000).Time(0, 3, 2),
              Track().Name("Flute").Program(0, 73).Note(0, 480, 72).Note(480, 480, 74).Note(960, 480, 76),
              Track().Name("Cello").Program(0, 42, 2).Note(0, 1440, 48, 80, 2)}),
         {"\"Flute\" ch0 p73 | 72@0+1/4 74@1/4+1/4 76@1/2+1/4", "\"Cello\" ch2 p42 | 48@0+3/4"}},
        {"two channels of one track of format 0: two parts of the track's name",
         SmfOf(0, kDivision, {Track().Name("Piano").Note(0, 960, 72).Note(0, 960, 48, 80, 1)}),
         {"\"Piano\" ch0 p0 | 72@0+1/2", "\"Piano\" ch1 p0 | 48@0+1/2"}},
        {"notes struck and ended together a chord; a held one a voice of its own, the highest line first",
         SmfOf(0, kDivision,
             {Track().Note(0, 480, 60).Note(0, 480, 64).Note(0, 480, 67).Note(0, 960, 48).Note(480, 480, 62)}),
         {"\"\" ch0 p0 | [67 64 60]@0+1/4 62@1/4+1/4 | 48@0+1/2"}},
        {"a sextuplet and a quintuplet stay exactly where the file has them",
         SmfOf(0, kDivision, {Track().Note(0, 80, 60).Note(80, 80, 61).Note(160, 80, 62).Note(240, 80, 63)
                                .Note(320, 80, 64).Note(400, 80, 65).Note(480, 96, 66).Note(576, 96, 67)
                                .Note(672, 96, 68).Note(768, 96, 69).Note(864, 96, 70)}),
         {"\"\" ch0 p0 | 60@0+1/24 61@1/24+1/24 62@1/12+1/24 63@1/8+1/24 64@1/6+1/24 65@5/24+1/24 "
          "66@1/4+1/20 67@3/10+1/20 68@7/20+1/20 69@2/5+1/20 70@9/20+1/20"}},
        {"a grace note before the beat, as LilyPond plays one, leads into the note on it",
         SmfOf(1, 384, {Track(), Track().Note(0, 362, 60).Note(362, 21, 62).Note(384, 384, 64)}),
         {"\"\" ch0 p0 | 60@0+1/4 62@1/4g1/8 64@1/4+1/4"}},
        {"abc2midi's ticks, one late at each onset and one early at each end, go to the grid",
         SmfOf(1, kDivision, {Track().Note(1, 239, 67).Note(241, 239, 69).Note(481, 479, 71).Note(961, 959, 72)}),
         {"\"\" ch0 p0 | 67@0+1/8 69@1/8+1/8 71@1/4+1/4 72@1/2+1/2"}},
        {"MuseScore's note ends a tick early go to the grid; its onsets stay",
         SmfOf(1, kDivision, {Track().Note(0, 479, 62).Note(480, 959, 67).Note(1440, 479, 69)}),
         {"\"\" ch0 p0 | 62@0+1/4 67@1/4+1/2 69@3/4+1/4"}},
        {"a performance, onsets nowhere near a notated grid, is put on one",
         SmfOf(0, kDivision, {Track().Note(7, 229, 60).Note(253, 231, 62).Note(489, 457, 64).Note(955, 470, 65)}),
         {"\"\" ch0 p0 | 60@0+1/8 62@1/8+1/8 64@1/4+1/4 65@1/2+1/4"}},
        {"a note struck again before its note-off ends there; one never ended, with its track",
         SmfOf(0, kDivision, {Track().On(0, 60).Note(480, 480, 60).Note(960, 480, 64).On(1440, 67).End(1920)}),
         {"\"\" ch0 p0 | 60@0+1/4 60@1/4+1/4 64@1/2+1/4 67@3/4+1/4"}},
        {"a name that is not UTF-8 is read as Latin-1",
         SmfOf(0, kDivision, {Track().Name("Fl\xF6te").Note(0, 480, 72)}), {"\"Fl\xC3\xB6te\" ch0 p0 | 72@0+1/4"}},
        {"SMPTE time: 25 frames of 40 ticks, a millisecond a tick; the beat found from the notes",
         SmfOf(0, 0xE728, {Track().Note(0, 500, 60).Note(500, 500, 62).Note(1000, 1000, 64)}),
         {"\"\" ch0 p0 | 60@0+1/4 62@1/4+1/4 64@1/2+1/2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const score::Score s = Read(c.file);
        EXPECT_NO_THROW(score::Check(s));
        EXPECT_EQ(Parts(s), c.parts);
    }
}

TEST(MidiScore, TheTempoMapAndSignaturesAreTheFilesAndPickupsAreFound)
{
    struct Case {
        const char* name;
        std::string file;
        Fraction pickup;
        std::vector<score::MeterChange> meters;
        std::vector<score::Tempo> tempi;
        std::vector<score::KeyChange> keys;
        int64_t metersMoved;
    };
    const Case cases[] = {
        {"80, then 120 from bar 3: no beat guessed, both kept",
         SmfOf(1, kDivision, {Track().Tempo(0, 750000).Tempo(3840, 500000).Key(0, -2), Track().Note(0, 7680, 60)}),
         0, {{0, {4, 4}}}, {{0, 80}, {2, 120}}, {{0, -2, false}}, 0},
        {"MuseScore's pickup: a bar of 1/4, then 3/4",
         SmfOf(1, kDivision, {Track().Time(0, 1, 2).Tempo(0, 600000).Time(480, 3, 2), Track().Key(0, 1).Note(0, 480, 62)}),
         Fraction(1, 4), {{0, {3, 4}}}, {{0, 100}}, {{0, 1, false}}, 0},
        {"LilyPond's pickup: a change off the bar lines of the first metre",
         SmfOf(1, 384, {Track().Time(0, 3, 2).Time(2688, 2, 2), Track().Note(0, 384, 62)}), Fraction(1, 4),
         {{0, {3, 4}}, {Fraction(7, 4), {2, 4}}}, {{0, 120}}, {}, 0},
        {"tempo changes off the bar lines of the one metre by one amount: LilyPond's pickup",
         SmfOf(1, 384, {Track().Time(0, 6, 3).Tempo(0, 500000).Tempo(2496, 400000).Tempo(5952, 500000),
                        Track().Note(0, 192, 59)}),
         Fraction(1, 8), {{0, {6, 8}}}, {{0, 120}, {Fraction(13, 8), 150}, {Fraction(31, 8), 120}}, {}, 0},
        {"tempo changes off the bar lines by different amounts: no pickup",
         SmfOf(1, 384, {Track().Time(0, 6, 3).Tempo(576, 600000).Tempo(1152, 500000), Track().Note(0, 192, 59)}), 0,
         {{0, {6, 8}}}, {{0, 120}, {Fraction(3, 8), 100}, {Fraction(3, 4), 120}}, {}, 0},
        {"a later change off a bar line moves to the next one",
         SmfOf(1, kDivision, {Track().Time(0, 4, 2).Time(1920, 3, 2).Time(3840, 2, 2), Track().Note(0, 480, 62)}), 0,
         {{0, {4, 4}}, {1, {3, 4}}, {Fraction(5, 2), {2, 4}}}, {{0, 120}}, {}, 1},
        {"a key signature before the first note holds from the start; later ones where they stand",
         SmfOf(1, kDivision, {Track().Key(240, 3, true).Key(1920, 0), Track().Note(480, 480, 62).Note(1920, 480, 60)}),
         0, {{0, {4, 4}}}, {{0, 120}}, {{0, 3, true}, {1, 0, false}}, 0},
        {"changes at one tick: the last holds; a change to what holds is none",
         SmfOf(1, kDivision, {Track().Tempo(0, 500000).Tempo(0, 400000).Tempo(960, 400000).Time(0, 2, 2).Time(0, 6, 3),
                            Track().Note(0, 480, 62)}),
         0, {{0, {6, 8}}}, {{0, 150}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats::MidiScoreImport report;
        const score::Score s = Read(c.file, &report);
        EXPECT_EQ(s.pickup, c.pickup);
        EXPECT_EQ(s.meters, c.meters);
        ASSERT_EQ(s.tempi.size(), c.tempi.size());
        for (std::size_t i = 0; i < c.tempi.size(); ++i) {
            EXPECT_EQ(s.tempi[i].at, c.tempi[i].at);
            EXPECT_NEAR(s.tempi[i].quartersPerMinute, c.tempi[i].quartersPerMinute, 1e-9);
        }
        EXPECT_EQ(s.keys, c.keys);
        EXPECT_EQ(report.metersMoved, c.metersMoved);
    }
    // Through the map, the second half's quarters last 500 ms, the first's 750.
    const score::Score song = Read(SmfOf(1, kDivision, {Track().Tempo(0, 750000).Tempo(3840, 500000),
                                                      Track().Note(3360, 480, 60).Note(3840, 480, 62)}));
    const score::Timeline timeline(song);
    EXPECT_DOUBLE_EQ(timeline.Milliseconds(Fraction(7, 4)), 5250);
    EXPECT_DOUBLE_EQ(timeline.Milliseconds(Fraction(9, 4)), 6500);
}

TEST(MidiScore, WhatChangedIsCountedInOneLine)
{
    const std::string file = SmfOf(
        1, 384,
        {Track().Time(0, 4, 2).Time(1536, 3, 2).Time(2880, 4, 2),
         Track().Program(0, 1).Control(0).Note(0, 362, 60).Note(362, 21, 62).Note(384, 384, 64).Program(768, 5).On(768, 65)
             .End(1536)});
    formats::MidiScoreImport report;
    Read(file, &report);
    EXPECT_EQ(report.boundariesRounded, 2) << "the grace note's onset (the end of the note before it), and its end";
    EXPECT_NEAR(report.largestMove, 22.0 / 384, 1e-9);
    EXPECT_EQ(report.graceNotes, 1);
    EXPECT_EQ(report.notesUnended, 1);
    EXPECT_EQ(report.metersMoved, 1);
    EXPECT_EQ(report.programChanges, 1);
    EXPECT_EQ(report.controllers, 1);
    EXPECT_EQ(report.Summary(),
              "2 note boundaries put on the grid (by 0.0573 of a quarter at most); 1 note too short for the grid "
              "written as a grace note; 1 note without a note-off ended with the track; 1 time signature moved to "
              "the next bar line; left out 1 program change after the first, 1 controller or pitch-bend message");
    EXPECT_EQ(formats::MidiScoreImport{}.Summary(), "");
}

TEST(MidiScore, BadFilesAreRefusedInOneSentence)
{
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    std::string many("\x00\x90\x3C\x50", 4);
    many.reserve(4 + 3 * (formats::kMaxScoreNotes + 1));
    for (int64_t i = 0; i < formats::kMaxScoreNotes; ++i)
        many += std::string("\x00\x3C\x50", 3);
    const std::string header = "MThd" + BigEndian(6, 4) + BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(480, 2);
    const Case cases[] = {
        {"not a MIDI file", "RIFF....", "not a Standard MIDI File"},
        {"an event cut off", header + "MTrk" + BigEndian(3, 4) + std::string("\x00\x90\x3C", 3),
         "runs past the end of its track"},
        {"more notes than a score is read with",
         header + "MTrk" + BigEndian(static_cast<uint32_t>(many.size()), 4) + many, "more than 1000000 notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Read(c.file);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Cannot load \"in.mid\": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

} // namespace
