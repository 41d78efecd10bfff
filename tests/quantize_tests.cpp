// Milliseconds and scores: lines of notes written on a
// musician's grid (score::Quantize), and scores sounded as lines again
// (score::LinesOf), each as a table of lines with known scores.

#include "ScoreText.h"

#include "score/Lines.h"
#include "score/Quantize.h"
#include "score/Timeline.h"
#include "theory/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using score::Fraction;
using testing_support::Text;
using score::TimedNote;

// Notes of `ms` each at the exact times k * ms, their boundaries rounded
// to whole milliseconds, as a MIDI file's ticks come out in a phrase.
std::vector<TimedNote> Rounded(int32_t count, double ms, int32_t key = 60)
{
    // Both ends of each note are rounded from exact times, not its length, so the durations add up
    // to the rounded total and no error builds up. With ms = 500/6 the boundaries fall at 0, 83,
    // 167, 250, 333, 417 and 500, which gives 83, 84, 83, 83, 84, 83. Keys climb by semitones and
    // start again after twelve.
    std::vector<TimedNote> line;
    for (int32_t k = 0; k < count; ++k) {
        const auto from = std::llround(k * ms), to = std::llround((k + 1) * ms);
        line.push_back({key + k % 12, static_cast<int32_t>(to - from), 80});
    }
    return line;
}

// Velocity 80 is arbitrary but must not be 0: a note with a key and no velocity is refused, as the
// silent note case below checks.
TimedNote N(int32_t key, int32_t ms) { return {key, ms, 80}; }
TimedNote R(int32_t ms) { return {-1, ms, 0}; }

// The beat is the length of a quarter in milliseconds whatever the signature: under At(500, {6,
// 8}) a sixteenth is still 125 ms.
score::QuantizeOptions At(double beat, theory::TimeSignature signature = {})
{
    score::QuantizeOptions o;
    o.beat = beat;
    o.signature = signature;
    return o;
}

TEST(Quantize, LinesWithKnownScores)
{
    // A voice is spelled key@onset+duration in fractions of a whole note; a grace note has g and
    // its written value in place of the duration. With empty options no beat is given and the
    // quantizer has to find it from the line itself.
    struct Case {
        const char* name;
        std::vector<TimedNote> line;
        score::QuantizeOptions options;
        std::string voice;
        Fraction end;
        double largestMove; // ms
        int64_t graces;
        int32_t leadIn;
    };
    // Six notes share one 500 ms beat, then a full quarter follows. The onset at 167 ms lies 1/3
    // ms from the exact 166.67, which is the largest move the case expects.
    const auto sextuplet = [] {
        std::vector<TimedNote> line = Rounded(6, 500.0 / 6);
        line.push_back(N(72, 500));
        return line;
    }();
    // The largest move counts onsets, not ends: three notes of 510 ms start 10 and 20 ms late and
    // end 30 ms late, yet 20 is expected. When two onsets land on one point, the earlier note
    // becomes a grace note: 471 moves 29 ms to 500, where the next note already starts. In 7/8 the
    // last beat is a lone eighth from 1500 to 1750 ms, so 1700 goes to the bar line, 50 ms away,
    // although a sextuplet point at 1666.67 would be nearer.
    const Case cases[] = {
        {"quarters", {N(60, 500), N(62, 500), N(64, 1000)}, {}, "60@0+1/4 62@1/4+1/4 64@1/2+1/2", 1, 0, 0, 0},
        {"rests are gaps", {N(60, 500), R(500), N(64, 250), R(250)}, At(500), "60@0+1/4 64@1/2+1/8", Fraction(3, 4),
         0, 0, 0},
        {"a sextuplet, then the quarter on the beat", sextuplet, At(500),
         "60@0+1/24 61@1/24+1/24 62@1/12+1/24 63@1/8+1/24 64@1/6+1/24 65@5/24+1/24 72@1/4+1/4", Fraction(1, 2),
         1.0 / 3, 0, 0},
        {"triplet eighths", {N(60, 167), N(62, 167), N(64, 166), N(65, 500)}, At(500),
         "60@0+1/12 62@1/12+1/12 64@1/6+1/12 65@1/4+1/4", Fraction(1, 2), 2.0 / 3, 0, 0},
        {"a grace note before the beat: the note after it on the beat, not late",
         {N(60, 471), N(62, 28), R(1), N(64, 500), N(65, 1000)}, At(500),
         "60@0+1/4 62@1/4g1/8 64@1/4+1/4 65@1/2+1/2", 1, 29, 1, 0},
        {"two notes too short for the grid lead into the third", {N(60, 10), N(62, 10), N(64, 980)}, At(500),
         "60@0g1/16 62@0g1/16 64@0+1/2", Fraction(1, 2), 20, 2, 0},
        {"a short note before silence keeps a step of it", {N(60, 500), N(62, 20), R(480), N(64, 500)}, At(500),
         "60@0+1/4 62@1/4+1/16 64@1/2+1/4", Fraction(3, 4), 0, 0, 0},
        {"a short note at the end keeps a step", {N(60, 500), N(62, 20)}, At(500), "60@0+1/4 62@1/4+1/16",
         Fraction(5, 16), 0, 0, 0},
        {"a lead-in tick is dropped", {R(1), N(60, 500), N(62, 500)}, At(500), "60@0+1/4 62@1/4+1/4",
         Fraction(1, 2), 0, 0, 1},
        {"a lead-in of 5 ms or more is silence of its own", {R(250), N(60, 500)}, At(500), "60@1/8+1/4",
         Fraction(3, 8), 0, 0, 0},
        {"1 ms gaps between notes join the notes before",
         {N(60, 249), R(1), N(62, 249), R(1), N(64, 499), R(1)}, {}, "60@0+1/8 62@1/8+1/8 64@1/4+1/4",
         Fraction(1, 2), 0, 0, 0},
        {"onsets off the grid move to it, by at most half a step", {N(60, 510), N(62, 510), N(64, 510)}, At(500),
         "60@0+1/4 62@1/4+1/4 64@1/2+1/4", Fraction(3, 4), 20, 0, 0},
        {"near a sextuplet in 4/4, an onset takes it", {N(60, 167), N(62, 333)}, At(500),
         "60@0+1/12 62@1/12+1/6", Fraction(1, 4), 1.0 / 3, 0, 0},
        {"in 6/8 the same onset takes a sixteenth: a dotted beat holds no sextuplets",
         {N(60, 167), N(62, 333)}, At(500, {6, 8}), "60@0+1/16 62@1/16+3/16", Fraction(1, 4), 42, 0, 0},
        {"the eighth that ends a bar of 7/8 holds the bar line as a point", {N(60, 1700), N(62, 550)},
         At(500, {7, 8}), "60@0+7/8 62@7/8+1/4", Fraction(9, 8), 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::QuantizeReport report;
        const score::Score s = score::Quantize(c.line, c.options, &report);
        EXPECT_NO_THROW(score::Check(s));
        // These two checks stop the test on failure because the lines after them index the first
        // part and voice.
        ASSERT_EQ(s.parts.size(), 1u);
        ASSERT_EQ(s.parts[0].voices.size(), 1u);
        EXPECT_EQ(Text(s.parts[0].voices[0]), c.voice);
        EXPECT_EQ(s.end, c.end);
        // Some expected moves are thirds of a millisecond, so they are compared with a tolerance,
        // while the score's own times are fractions and must match exactly.
        EXPECT_NEAR(report.largestMove, c.largestMove, 1e-6);
        EXPECT_EQ(report.graceNotes, c.graces);
        EXPECT_EQ(report.leadIn, c.leadIn);
    }
}

TEST(Quantize, EighthsAt174For64BarsStayPlainEighths)
{
    // An eighth at 174 lasts 172.41 ms, so the durations are a mix of 172 and 173. Taking 172 as
    // the true length would fall about 212 ms behind over 512 notes, more than a whole eighth.
    const std::vector<TimedNote> line = Rounded(512, 60000.0 / 174 / 2);
    score::QuantizeReport report;
    const score::Score s = score::Quantize(line, {}, &report);
    ASSERT_EQ(s.parts[0].voices[0].events.size(), 512u);
    for (std::size_t k = 0; k < 512; ++k) {
        const score::Event& e = s.parts[0].voices[0].events[k];
        ASSERT_EQ(e.onset, Fraction(static_cast<int64_t>(k), 8)) << "note " << k;
        ASSERT_EQ(e.duration, Fraction(1, 8)) << "note " << k;
    }
    EXPECT_EQ(s.end, 64);
    // The tempo has to come from the whole line: half a millisecond of rounding over its 88276 ms
    // is about 0.001 at this tempo, while a single note of 172 ms would read as 174.4.
    EXPECT_NEAR(s.tempi.at(0).quartersPerMinute, 174, 1e-3);
    EXPECT_LE(report.largestMove, 1.0) << "within the millisecond the file's ticks were rounded to";
}

TEST(Quantize, WhatIsGivenIsKeptAndWhatIsWrongIsRefused)
{
    score::QuantizeOptions o = At(60000.0 / 174, {3, 4});
    // The key change is given at 5 but expected at 0 below: the quantizer keeps the key and its
    // mode, and puts it at the start of the score.
    o.key = score::KeyChange{Fraction(5), 1, false};
    const score::Score s = score::Quantize(std::vector<TimedNote>{N(67, 345)}, o);
    ASSERT_EQ(s.tempi.size(), 1u);
    // The note lasts 345 ms and the beat 344.83, so this tight tolerance passes only if the tempo
    // comes from the beat given and not from the note.
    EXPECT_NEAR(s.tempi[0].quartersPerMinute, 174, 1e-9);
    EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {3, 4}}}));
    EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 1, false}}));

    // The last field is a piece of the expected message, so the wording around it may change
    // freely. Slots in these messages count from 1.
    struct Bad {
        const char* name;
        std::vector<TimedNote> line;
        score::QuantizeOptions options;
        const char* says;
    };
    score::QuantizeOptions badKey;
    badKey.key = score::KeyChange{0, 8, false};
    const Bad bad[] = {
        {"a key past 127", {N(128, 500)}, {}, "slot 1: key 128"},
        {"a silent note", {N(60, 500), {62, 500, 0}}, {}, "slot 2: velocity 0"},
        {"a negative duration", {N(60, -1)}, {}, "below 0"},
        {"a beat too short", {N(60, 500)}, At(59), "60 to 60000"},
        {"a time signature of fifths", {N(60, 500)}, At(500, {3, 5}), "time signature"},
        {"a key of eight sharps", {N(60, 500)}, badKey, "7 sharps or flats"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            score::Quantize(b.line, b.options);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    // A phrase of many weeks' notes is a score still; one past any music is refused.
    EXPECT_NEAR(score::Quantize(std::vector<TimedNote>(4, N(60, INT32_MAX)), At(500)).end.ToDouble(),
                4 * (INT32_MAX / 2000.0), 1.0 / 32);
    // A beat of 60 is still within the accepted range, so it is the length that is refused: 2000
    // rests of INT32_MAX ms make about 1.8e10 whole notes, against some 4.3 million in the phrase
    // accepted above.
    EXPECT_THROW(score::Quantize(std::vector<TimedNote>(2000, R(INT32_MAX)), At(60)), std::invalid_argument);
}

TEST(Grid, APickupsBeatsAreTheEndOfABarAndExactOnsetsStay)
{
    score::Score s;
    s.pickup = Fraction(1, 4);
    s.meters = {{0, {3, 4}}};
    const score::Grid grid(s, 1e-4);
    // Positions are in whole notes, and the second list runs parallel to them: an empty entry
    // leaves the choice to the grid, a fraction asks for that very onset. Order outranks
    // exactness: 49/200 is 0.245, but 0.24 before it has already gone to 1/4, so it is placed at
    // 1/4 too.
    const std::vector<double> positions = {0.12, 0.2, 0.24, 0.245, 0.31};
    const std::vector<std::optional<Fraction>> exact = {std::nullopt, Fraction(1, 5), std::nullopt,
                                                        Fraction(49, 200), std::nullopt};
    const std::vector<score::Grid::Placed> placed = grid.Place(positions, exact);
    ASSERT_EQ(placed.size(), positions.size());
    EXPECT_EQ(placed[0].at, Fraction(1, 8)) << "the pickup's quarter holds sixteenths";
    EXPECT_EQ(placed[1].at, Fraction(1, 5)) << "an exact onset stays";
    EXPECT_EQ(placed[2].at, Fraction(1, 4)) << "into the bar line";
    EXPECT_EQ(placed[3].at, Fraction(1, 4)) << "never before an earlier one";
    EXPECT_EQ(placed[4].at, Fraction(5, 16)) << "bar 1 starts at the pickup's end";
    EXPECT_NEAR(placed[0].moved, 0.005, 1e-12);
    // A position before the start and one that is not a number are both refused rather than moved
    // to some point.
    EXPECT_THROW(grid.Place(std::vector<double>{-1}), std::invalid_argument);
    EXPECT_THROW(grid.Place(std::vector<double>{std::nan("")}), std::invalid_argument);
}

TEST(Grid, BarsOfTimeTooFineForTicksArePlacedExactlyToo)
{
    // A pickup a hair short of a quarter: its bar lines and beats lie on
    // no tick fine enough to count in 64 bits, so fractions place them.
    const Fraction hair(1, 536870923); // a prime past 2^29
    score::Score s;
    s.pickup = Fraction(1, 4) - hair;
    s.meters = {{0, {3, 4}}};
    const score::Grid grid(s, 1e-4);
    // Points are counted from the bar lines, so each expected place is a plain sixteenth less the
    // hair. Bar 1 starts at 1/4 less the hair and bar 2 three quarters later, so 1.06 goes to the
    // first sixteenth of bar 2.
    const std::vector<double> positions = {0.12, 0.31, 1.06};
    const std::vector<score::Grid::Placed> placed = grid.Place(positions);
    ASSERT_EQ(placed.size(), positions.size());
    EXPECT_EQ(placed[0].at, Fraction(1, 8) - hair) << "sixteenths from where the pickup's beat would start";
    EXPECT_EQ(placed[1].at, Fraction(5, 16) - hair) << "bar 1's first beat";
    EXPECT_EQ(placed[2].at, Fraction(17, 16) - hair) << "bar 2";
    // The hair is about 2e-9, far below this tolerance, so the plain distance from 0.31 to 0.3125
    // can stand here.
    EXPECT_NEAR(placed[1].moved, 0.0025, 1e-6);
}

// ---- The way back

score::Score OnePart(std::vector<score::Event> events, Fraction end, std::vector<score::Tempo> tempi = {})
{
    score::Score s;
    s.tempi = std::move(tempi);
    s.parts.emplace_back();
    s.parts[0].voices.emplace_back();
    s.parts[0].voices[0].events = std::move(events);
    s.end = end;
    // A badly built score throws here, so a mistake in a test's own data is not taken for a fault
    // in the code under test.
    score::Check(s);
    return s;
}

score::Event E(Fraction onset, Fraction duration, std::vector<int32_t> keys, bool tie = false)
{
    // The tie flag goes on every note of the chord, but a tie joins only where the next event
    // holds the same key. When {67, 72} is tied into {67, 71}, the 67 sounds on and the 72 ends.
    score::Event e;
    e.onset = onset;
    e.duration = duration;
    for (const int32_t k : keys) {
        e.notes.push_back({});
        e.notes.back().key = k;
        e.notes.back().tieToNext = tie;
    }
    return e;
}

std::string Text(const std::vector<TimedNote>& line)
{
    // This overload spells a sounded line as key:milliseconds, with r for a rest, and gives an
    // empty string for an empty line. The imported Text spells a score's voice instead.
    std::string out;
    for (const TimedNote& n : line)
        out += (out.empty() ? "" : " ") + (n.IsRest() ? std::string("r") : std::to_string(n.key)) + ":" +
               std::to_string(n.duration);
    return out;
}

TEST(Lines, VoicesSoundAsLinesOfMilliseconds)
{
    // A grace note has no duration of its own, only a written value, and stands before the note it
    // leads into at the same onset.
    score::Event grace = E(Fraction(1, 2), 0, {62});
    grace.graceValue = Fraction(1, 8);
    // At 120 a minute a whole note is 2000 ms.
    const score::Score s = OnePart({E(Fraction(1, 4), Fraction(1, 4), {60, 64, 67}), grace,
                                    E(Fraction(1, 2), Fraction(1, 4), {64}, true), E(Fraction(3, 4), Fraction(1, 4), {64}),
                                    E(Fraction(1), Fraction(1, 4), {67, 72}, true), E(Fraction(5, 4), Fraction(1, 4), {67, 71})},
                                   2);
    struct Case {
        const char* name;
        score::ChordRule chords;
        std::vector<std::string> lines;
    };
    // Each expected line adds up to 4000 ms, the score's two whole notes, since rests fill
    // whatever a line does not sound. The tied 64 lasts two quarters, 1000 ms, and gives 50 of
    // them to the grace note. In the split, the second line rests from 1000 to 2000 ms because the
    // 64 there is the top note and belongs to the first line.
    const Case cases[] = {
        {"the highest note of each chord; the grace note takes 50 ms of its note; ties join", score::ChordRule::Highest,
         {"r:500 67:500 62:50 64:950 72:500 71:500 r:1000"}},
        {"the lowest", score::ChordRule::Lowest, {"r:500 60:500 62:50 64:950 67:1000 r:1000"}},
        {"every note on a line of its own, a tied one kept on its line", score::ChordRule::Split,
         {"r:500 67:500 62:50 64:950 72:500 71:500 r:1000", "r:500 64:500 r:1000 67:1000 r:1000",
          "r:500 60:500 r:3000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::LineOptions o;
        o.chords = c.chords;
        std::vector<std::string> got;
        for (const score::Line& line : score::LinesOf(s, o))
            got.push_back(Text(line.notes));
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_EQ(Text(score::LineOf(s, 0, 0, score::ChordRule::Lowest, 0)), "r:500 60:500 64:1000 67:1000 r:1000")
        << "no time for grace notes: they are not heard";
}

TEST(Lines, BoundariesAreRoundedOnceThroughTheTempoMap)
{
    // Triplet eighths for four bars at 80, then four at 120: each note's
    // boundaries are its exact times rounded, so the line ends at the
    // exact end and no note drifts.
    std::vector<score::Event> events;
    // Neighbouring notes share a key but have no tie, so they must stay separate: the line has as
    // many entries as there are events, with no rests between.
    for (int64_t k = 0; k < 8 * 12; ++k)
        events.push_back(E(Fraction(k, 12), Fraction(1, 12), {60}));
    const score::Score s = OnePart(events, 8, {{0, 80}, {4, 120}});
    const std::vector<TimedNote> line = score::LineOf(s, 0, 0);
    ASSERT_EQ(line.size(), events.size());
    const score::Timeline timeline(s);
    int64_t at = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        // Comparing running totals checks boundaries, not lengths. At 120 a triplet eighth is
        // 166.67 ms; rounding each one to 167 would end the last four bars 16 ms late.
        at += line[k].duration;
        ASSERT_EQ(at, std::llround(timeline.Milliseconds(events[k].End()))) << "note " << k;
    }
    EXPECT_EQ(at, 4 * 3000 + 4 * 2000);
}

TEST(Lines, PartsAndVoicesAreChosenOrRefusedByNumber)
{
    score::Score s = OnePart({E(0, Fraction(1, 4), {60})}, 1);
    // The second part starts as a copy of the first and then gains a voice of its own, so the
    // parts differ in voice count and the order of the lines, by part and then by voice, can be
    // seen.
    s.parts.push_back(s.parts[0]);
    s.parts[1].voices.push_back({});
    s.parts[1].voices[1].events = {E(Fraction(1, 2), Fraction(1, 2), {48})};
    score::LineOptions o;
    std::vector<std::pair<int32_t, int32_t>> which;
    for (const score::Line& line : score::LinesOf(s, o))
        which.emplace_back(line.part, line.voice);
    EXPECT_EQ(which, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(Text(score::LineOf(s, 1, 1)), "r:1000 48:1000");
    o.part = 1;
    o.voice = 1;
    EXPECT_EQ(score::LinesOf(s, o).size(), 1u);

    EXPECT_EQ(Text(score::LineOf(OnePart({}, 0), 0, 0)), "") << "an empty score sounds nothing";
    EXPECT_EQ(Text(score::LineOf(OnePart({}, 1), 0, 0)), "r:2000");
    // Longer than a phrase's duration holds: the note is held there and
    // silence keeps time; the rest is split.
    const score::Score weeks = OnePart({E(0, 2000000, {60})}, 4000000);
    // The note is 4e9 ms long and is cut at INT32_MAX; the rest of the score's 8e9 ms follows as
    // silence, split into pieces that each fit. The four durations add up to exactly 8000000000.
    EXPECT_EQ(Text(score::LineOf(weeks, 0, 0)), "60:2147483647 r:2147483647 r:2147483647 r:1557549059");

    // Arguments count from 0 and messages from 1, so part 2 is reported as part 3. A voice of -1
    // is refused here because LineOf returns a single line and needs one definite voice.
    for (const auto& [part, voice, says] :
         {std::tuple{2, 0, "the score has 2 parts; there is no part 3"},
          std::tuple{1, 2, "part 2 has 2 voices; there is no voice 3"},
          std::tuple{0, -1, "one part and one voice"}}) {
        SCOPED_TRACE(says);
        try {
            score::LineOf(s, part, voice);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

TEST(Lines, APhraseOnTheGridComesBackAsItWas)
{
    // 174 bpm: quantized with its exact beat, each boundary comes back
    // within the millisecond it was rounded to.
    const std::vector<TimedNote> line = Rounded(512, 60000.0 / 174 / 2);
    // No beat is passed, so the line is sounded at the tempo Quantize wrote into the score. An
    // error in that tempo would grow from note to note and show up in the running totals below.
    const std::vector<TimedNote> back = score::LineOf(score::Quantize(line), 0, 0);
    ASSERT_EQ(back.size(), line.size());
    int64_t a = 0, b = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        a += line[k].duration;
        b += back[k].duration;
        // The totals are compared because a single duration may differ by 2 ms when its two
        // boundaries are off by 1 in opposite directions.
        ASSERT_LE(std::abs(a - b), 1) << "note " << k;
        ASSERT_EQ(back[k].key, line[k].key);
    }
}

} // namespace
