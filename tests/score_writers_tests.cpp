// The score writers on scores built by hand: a table of scores with the
// notation a musician would write for them (as LilyPond text, bar by bar),
// the MusicXML of each holding every note where it sounds with values that
// fill each measure, the Standard MIDI File of format 1 read by mido, and
// all of them opened by real readers: MuseScore 3, LilyPond and musicxml2ly.

// The formats first: Qt's keywords would clash with their names.
#include "formats/Formats.h"
#include "formats/MusicXmlRead.h"
#include "formats/ScoreWriters.h"
#include "platform/FileIO.h"
#include "score/Timeline.h"

#include "ScoreReading.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <iostream>
#include <sstream>

using namespace testing_support;
using score::Fraction;

namespace {

using F = Fraction;
using formats::SpellingRule;

std::string Lily(const score::Score& s, formats::ScoreWriteOptions o = {})
{
    formats::StringSink out;
    formats::WriteLilyPondScore(s, o, out);
    return out.bytes;
}

std::string Xml(const score::Score& s, formats::ScoreWriteOptions o = {})
{
    formats::StringSink out;
    formats::WriteMusicXmlScore(s, o, out);
    return out.bytes;
}

// The music of voice `n` of the first part in our LilyPond: its lines
// joined, without the accidental style.
std::string VoiceText(const std::string& ly, int32_t n = 1, int32_t part = 1)
{
    const std::string head = "\\new Voice = \"P" + std::to_string(part) + "V" + std::to_string(n) + "\" {\n";
    auto at = ly.find(head);
    if (at == std::string::npos)
        return "(no voice " + std::to_string(n) + ")";
    at = ly.find('\n', ly.find("accidentalStyle", at)) + 1;
    std::string out;
    bool space = false;
    for (std::size_t i = at; i < ly.find("\n    }", at); ++i) {
        const char c = ly[i] == '\n' ? ' ' : ly[i];
        if (c == ' ' && (space || out.empty()))
            continue;
        space = c == ' ';
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

score::Score WithGrace(score::Score s, std::size_t before, int32_t key)
{
    auto& events = s.parts[0].voices[0].events;
    score::Event g = Chord(events[before].onset, 0, {key});
    g.graceValue = F(1, 8);
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(before), g);
    return s;
}

score::Score Marked(score::Score s, std::size_t from, std::size_t count, score::Tuplet t)
{
    for (std::size_t i = from; i < from + count; ++i) {
        t.start = i == from;
        t.stop = i + 1 == from + count;
        s.parts[0].voices[0].events[i].tuplet = t;
    }
    return s;
}

score::Score Song80To120()
{
    score::Score s = ScoreOf({{60, 64, 67, 72, 67, 64, 60, 62}, {F(1, 2)}}, {4, 4}, 80);
    s.tempi.push_back({F(2), 120});
    return s;
}

score::Score Changing()
{
    score::Score s = ScoreOf({{60, 62, 64, 65, 67, 65, 64}, {F(1, 4)}});
    s.meters.push_back({F(1), {3, 4}});
    s.keys = {{0, 0, false}, {F(1), 2, false}};
    return s;
}

score::Score Pickup()
{
    score::Score s = ScoreOf({{67, 60, 64, 67, 72}, {F(1, 4)}}, {3, 4});
    s.pickup = F(1, 4);
    s.end = F(3, 2);
    return s;
}

score::Score GrandStaff()
{
    score::Score s = ScoreOf({{72, 74, 76, 77}, {F(1, 4)}});
    s.parts[0].name = "Piano";
    s.parts[0].staves = 2;
    s.parts[0].voices.push_back(VoiceOf({{48, -1, 43}, {F(1, 2), F(1), F(1)}}, 0, 2));
    s.end = F(3);
    return s;
}

score::Score SecondVoiceInBarTwo()
{
    score::Score s = ScoreOf({{72, 74, 76, 77, 79, 77, 76, 74}, {F(1, 4)}});
    s.parts[0].voices.push_back(VoiceOf({{60, 62}, {F(1, 2)}}, F(1)));
    return s;
}

score::Score ChordsAndTies()
{
    score::Score s = ScoreOf({{-1}, {F(2)}});
    s.end = F(2);
    auto& events = s.parts[0].voices[0].events;
    events = {Chord(0, F(1, 4), {60, 64, 67}), Chord(F(1, 4), F(1, 4), {64}), Chord(F(1), F(3, 8), {60})};
    events[0].notes[1].tieToNext = true;
    return s;
}

struct Case {
    const char* name;
    score::Score score;
    formats::ScoreWriteOptions options;
    std::vector<std::string> voices; // LilyPond, each voice of the first part
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"a jig in 6/8 and G major: dotted-quarter beats, the tempo on them",
         ScoreOf({{67, 71, 74, 72, 69, 66, 67, 79, 78, -1},
                  {F(1, 8), F(1, 8), F(1, 8), F(1, 4), F(1, 8), F(3, 8), F(1, 2), F(1, 8), F(1, 4), F(1, 8)}},
                 {6, 8}, 90, 1),
         {},
         {"\\clef treble \\key g \\major \\time 6/8 \\tempo 4. = 60 g'8\\mf b'8 d''8 c''4 a'8 | fis'4. g'4.~ | "
          "g'8 g''8 fis''8~ fis''8 r4 \\bar \"|.\""}},
        {"6/8: no half note across the beat", ScoreOf({{60, 62, 64}, {F(1, 2), F(1, 8), F(1, 8)}}, {6, 8}, 90), {},
         {"\\clef treble \\time 6/8 \\tempo 4. = 60 c'4.\\mf~ c'8 d'8 e'8 \\bar \"|.\""}},
        {"rests by the beat, the bar filled",
         ScoreOf({{60, -1, 64, -1, 67}, {F(1, 4), F(1, 4), F(1, 8), F(1, 8), F(1, 4)}, {}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'4\\mf r4 e'8 r8 g'4 \\bar \"|.\""}},
        {"a quarter, and rests to the middle of the bar and past it", ScoreOf({{60}, {F(1, 4)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'4\\mf r4 r2 \\bar \"|.\""}},
        {"triplet eighths found from their durations",
         ScoreOf({{60, 62, 64, 65, 67}, {F(1, 12), F(1, 12), F(1, 12), F(1, 4), F(1, 2)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\tuplet 3/2 { c'8\\mf d'8 e'8 } f'4 g'2 \\bar \"|.\""}},
        {"triplet quarters over two beats", ScoreOf({{60, 62, 64, 65}, {F(1, 6), F(1, 6), F(1, 6), F(1, 2)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\tuplet 3/2 { c'4\\mf d'4 e'4 } f'2 \\bar \"|.\""}},
        {"a quintuplet", ScoreOf({{60, 62, 64, 65, 67, 69}, {F(1, 20), F(1, 20), F(1, 20), F(1, 20), F(1, 20), F(3, 4)}}),
         {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\tuplet 5/4 { c'16\\mf d'16 e'16 f'16 g'16 } a'4~ a'2 "
          "\\bar \"|.\""}},
        {"a sextuplet as the source marks it, 6 in 4",
         Marked(ScoreOf({{60, 62, 64, 65, 67, 69, 71}, {F(1, 24), F(1, 24), F(1, 24), F(1, 24), F(1, 24), F(1, 24),
                                                      F(3, 4)}}),
                0, 6, {6, 4}),
         {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\tuplet 6/4 { c'16\\mf d'16 e'16 f'16 g'16 a'16 } b'4~ b'2 "
          "\\bar \"|.\""}},
        {"a grace note before the beat it leads into",
         WithGrace(ScoreOf({{60, 62, 64}, {F(1, 4), F(1, 4), F(1, 2)}}), 1, 61), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'4\\mf \\acciaccatura { cis'8 } d'4 e'2 \\bar \"|.\""}},
        {"a pickup in 3/4", Pickup(), {},
         {"\\clef treble \\time 3/4 \\partial 4 \\tempo 4 = 120 g'4\\mf | c'4 e'4 g'4 | c''4 r2 \\bar \"|.\""}},
        {"F major: B flat from the key, chromatic notes by the rule",
         ScoreOf({{65, 67, 69, 70, 72, 70, 69, 67, 65, 66, 68}, {F(1, 8)}}, {4, 4}, 120, -1), {},
         {"\\clef treble \\key f \\major \\time 4/4 \\tempo 4 = 120 f'8\\mf g'8 a'8 bes'8 c''8 bes'8 a'8 g'8 | "
          "f'8 fis'8 gis'8 r8 r2 \\bar \"|.\""}},
        {"E major spelled by its key", ScoreOf({{64, 66, 68, 69, 71, 73, 75, 76}, {F(1, 8)}}, {4, 4}, 120, 4), {},
         {"\\clef treble \\key e \\major \\time 4/4 \\tempo 4 = 120 e'8\\mf fis'8 gis'8 a'8 b'8 cis''8 dis''8 e''8 "
          "\\bar \"|.\""}},
        {"by direction, never D flat beside D sharp", ScoreOf({{62, 61, 63, 62}, {F(1, 4)}}),
         {SpellingRule::ByDirection},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 d'4\\mf des'4 es'4 d'4 \\bar \"|.\""}},
        {"flats when asked", ScoreOf({{61, 63, 66, 68, 70}, {F(1, 4)}}), {SpellingRule::Flats},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 des'4\\mf es'4 ges'4 as'4 | bes'4 r4 r2 \\bar \"|.\""}},
        {"a row at octave 7 under one octave line",
         ScoreOf({{96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107}, {F(1, 4)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\ottava #2 c''''4\\mf cis''''4 d''''4 dis''''4 | e''''4 f''''4 "
          "fis''''4 g''''4 | gis''''4 a''''4 ais''''4 b''''4 \\ottava #0 \\bar \"|.\""}},
        {"a row at octave 6 under 8va", ScoreOf({{84, 86, 88, 91, 93, 95, 96, 91}, {F(1, 4)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\ottava #1 c'''4\\mf d'''4 e'''4 g'''4 | a'''4 b'''4 c''''4 "
          "g'''4 \\ottava #0 \\bar \"|.\""}},
        {"a low row under 8vb", ScoreOf({{24, 25, 26, 27, 28, 29, 30, 31}, {F(1, 4)}}), {},
         {"\\clef bass \\time 4/4 \\tempo 4 = 120 \\ottava #-1 c,,4\\mf cis,,4 d,,4 dis,,4 | e,,4 f,,4 fis,,4 "
          "g,,4 \\ottava #0 \\bar \"|.\""}},
        {"accents at 105/95/80: one dynamic, an accent on each louder note",
         ScoreOf({{60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 62},
                  {F(1, 8)},
                  {105, 80, 95, 80, 105, 80, 95, 80, 105, 80, 95, 80, 105, 80, 95, 80}}),
         {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'8\\mf-> d'8 e'8-> f'8 g'8-> a'8 b'8-> c''8 | b'8-> a'8 "
          "g'8-> f'8 e'8-> d'8 c'8-> d'8 \\bar \"|.\""}},
        {"a new level that holds: a new dynamic",
         ScoreOf({{60, 62, 64, 65, 67, 69, 71, 72}, {F(1, 8)}, {60, 60, 60, 60, 100, 100, 100, 100}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'8\\p d'8 e'8 f'8 g'8\\ff a'8 b'8 c''8 \\bar \"|.\""}},
        {"a single softer note: no mark",
         ScoreOf({{60, 62, 64, 65, 67, 69, 71, 72}, {F(1, 8)}, {80, 80, 80, 40, 80, 80, 80, 80}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'8\\mf d'8 e'8 f'8 g'8 a'8 b'8 c''8 \\bar \"|.\""}},
        {"80 then 120 a minute", Song80To120(), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 80 c'2\\mf e'2 | g'2 c''2 | \\tempo 4 = 120 g'2 e'2 | c'2 d'2 "
          "\\bar \"|.\""}},
        {"time and key signature changes", Changing(), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'4\\mf d'4 e'4 f'4 | \\key d \\major "
          "\\time 3/4 g'4 f'4 e'4 \\bar \"|.\""}},
        {"a grand staff: whole-bar rests where a staff is empty", GrandStaff(), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c''4\\mf d''4 e''4 f''4 | R1 | R1 \\bar \"|.\"",
          "\\clef bass \\time 4/4 c2 r2 | r2 g,2~ | g,2 r2 \\bar \"|.\""}},
        {"a second voice only in the bar where it has notes", SecondVoiceInBarTwo(), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c''4\\mf d''4 e''4 f''4 | \\voiceOne g''4 f''4 e''4 d''4 "
          "\\bar \"|.\"",
          "s1 | \\voiceTwo c'2 d'2 \\bar \"|.\""}},
        {"a chord with one note tied on", ChordsAndTies(), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 <c' e'~ g'>4\\mf e'4 r2 | c'4. r8 r2 \\bar \"|.\""}},
        {"sixteenths and dotted values within the beat",
         ScoreOf({{60, 62, 64, 65, 67, 69, 71, 72, 74},
                  {F(1, 16), F(1, 16), F(1, 8), F(1, 16), F(1, 8), F(1, 16), F(3, 16), F(1, 16), F(1, 4)}}),
         {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'16\\mf d'16 e'8 f'16 g'8 a'16 b'8. c''16 d''4 \\bar \"|.\""}},
        {"5/8 as 2+3, the tempo on the eighth", ScoreOf({{60, 62, 64, 65, 67}, {F(1, 8)}}, {5, 8}), {},
         {"\\clef treble \\time 5/8 \\tempo 8 = 240 c'8\\mf d'8 e'8 f'8 g'8 \\bar \"|.\""}},
        {"a syncopation tied at the beat", ScoreOf({{60, 62, 64, 65}, {F(1, 8), F(1, 4), F(1, 8), F(1, 2)}}), {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 c'8\\mf d'8~ d'8 e'8 f'2 \\bar \"|.\""}},
        {"a septuplet",
         ScoreOf({{60, 62, 64, 65, 67, 69, 71, 72}, {F(1, 28), F(1, 28), F(1, 28), F(1, 28), F(1, 28), F(1, 28),
                                                      F(1, 28), F(3, 4)}}),
         {},
         {"\\clef treble \\time 4/4 \\tempo 4 = 120 \\tuplet 7/4 { c'16\\mf d'16 e'16 f'16 g'16 a'16 b'16 } c''4~ "
          "c''2 \\bar \"|.\""}},
    };
    return cases;
}

TEST(ScoreWriters, ScoresWithKnownNotation)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(score::Check(c.score));
        const std::string ly = Lily(c.score, c.options);
        for (std::size_t v = 0; v < c.voices.size(); ++v)
            EXPECT_EQ(VoiceText(ly, static_cast<int32_t>(v + 1)), c.voices[v]) << ly;
        EXPECT_EQ(VoiceText(ly, static_cast<int32_t>(c.voices.size() + 1)),
                  "(no voice " + std::to_string(c.voices.size() + 1) + ")");
        // The MusicXML holds every note where it sounds, in values that
        // say their durations and fill every measure.
        const XmlScore xml = ReadXml(Xml(c.score, c.options));
        EXPECT_EQ(xml.error, "");
        EXPECT_EQ(xml.faults, std::vector<std::string>{});
        ExpectSameSounds(SoundsOf(xml), SoundsOf(c.score));
    }
}

// A beat whose moments fit no tuplet a musician would write still comes
// out whole: its moments moved to the nearest eighth of the beat, each
// measure full.
TEST(ScoreWriters, MomentsOffEveryGridStillFillTheirMeasures)
{
    const score::Score s = ScoreOf({{60, 62, 64, 65}, {F(1, 11), F(1, 13), F(1, 4) - F(1, 11) - F(1, 13), F(3, 4)}});
    EXPECT_EQ(VoiceText(Lily(s)), "\\clef treble \\time 4/4 \\tempo 4 = 120 c'16.\\mf d'16 e'16. f'4~ f'2 \\bar \"|.\"");
    const XmlScore xml = ReadXml(Xml(s));
    EXPECT_EQ(xml.faults, std::vector<std::string>{});
    EXPECT_EQ(xml.Struck().size(), 4u);
}

// Scores of every shape the model allows (metres simple, compound and
// irregular, changes, pickups, tuplets of any size, grace notes, chords,
// ties, rests, two staves and voices on both) come out whole: well-formed
// MusicXML whose measures every voice fills, with each note where it
// sounds, and LilyPond without a bar check out of place.
// `exotic`: quintuplets and septuplets too, which a beat of triplets
// cannot hold beside them.
score::Score RandomScore(uint32_t seed, bool exotic)
{
    std::mt19937 random(seed);
    const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    static const theory::TimeSignature kMetres[] = {{4, 4}, {3, 4}, {2, 4}, {6, 8}, {9, 8}, {12, 8}, {5, 8},
                                                    {7, 8}, {2, 2}, {3, 8}, {5, 4}, {3, 2}};
    static const Fraction kValues[] = {F(1, 4), F(1, 8), F(1, 16), F(3, 8), F(1, 2),  F(1, 12), F(1, 6), F(1, 24),
                                       F(3, 16), F(1, 32), F(1), F(1, 48), F(5, 8), F(1, 20), F(1, 28), F(1, 10)};
    score::Score s;
    s.meters.push_back({0, kMetres[pick(12)]});
    s.tempi.push_back({0, 40.0 + pick(200)});
    s.keys.push_back({0, pick(15) - 7, pick(2) == 1});
    // A pickup of a note value, or (exotic) any part of a bar, 5/16 of 5/8.
    static const Fraction kPickups[] = {F(1, 16), F(1, 8), F(3, 16), F(1, 4), F(3, 8)};
    const Fraction bar = score::BarLengthOf(s.meters[0].signature);
    const Fraction pickup = exotic ? bar * F(pick(3) + 1, 4) : kPickups[pick(5)];
    if (pick(3) == 0 && pickup < bar)
        s.pickup = pickup;
    score::Part part;
    part.name = "Random";
    part.staves = 1 + pick(2);
    for (int32_t v = 0; v < 1 + pick(3); ++v) {
        score::Voice voice;
        Fraction t = F(pick(4), 8);
        for (int32_t i = 0; i < 40; ++i) {
            const Fraction d = kValues[pick(exotic ? 16 : 13)];
            if (pick(5) > 0) {
                std::vector<int32_t> keys{20 + pick(90)};
                if (pick(6) == 0)
                    keys.push_back(keys[0] + 3 + pick(9));
                if (pick(12) == 0) {
                    score::Event g = Chord(t, 0, {keys[0] + 1});
                    g.graceValue = F(1, 16);
                    voice.events.push_back(g);
                }
                score::Event e = Chord(t, d, keys, 20 + pick(100), 1 + pick(part.staves));
                if (!voice.events.empty() && pick(4) == 0 && !voice.events.back().IsGrace() &&
                    voice.events.back().End() == t && voice.events.back().staff == e.staff)
                    for (score::Note& n : voice.events.back().notes)
                        n.tieToNext = n.key == keys[0];
                voice.events.push_back(e);
            }
            t += d;
        }
        s.end = score::Max(s.end, t);
        part.voices.push_back(voice);
    }
    s.parts.push_back(part);
    // A metre change on a later bar line.
    const score::Timeline timeline(s);
    if (timeline.BarCount() > 3 && pick(2) == 0)
        s.meters.push_back({timeline.BarStart(timeline.FirstBar() + 2), kMetres[pick(12)]});
    s.end = s.end + F(1); // room for the bar the end now falls in
    if (pick(2) == 0)
        s.tempi.push_back({F(1), 50.0 + pick(100)});
    return s;
}

// What a score's MusicXML strikes, grace notes too: (key, onset).
std::vector<std::pair<int32_t, double>> Strikes(const XmlScore& x)
{
    std::vector<std::pair<int32_t, double>> out;
    for (const XmlNote& n : x.Struck())
        out.emplace_back(n.key, n.onset);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return Sound{a.first, a.second, 0} < Sound{b.first, b.second, 0};
    });
    return out;
}

TEST(ScoreWriters, ScoresOfEveryShapeComeOutWhole)
{
    for (const bool exotic : {false, true})
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE(std::string(exotic ? "exotic" : "plain") + " seed " + std::to_string(seed));
            const score::Score s = RandomScore(seed, exotic);
            ASSERT_NO_THROW(score::Check(s));
            const XmlScore xml = ReadXml(Xml(s));
            ASSERT_EQ(xml.error, "");
            EXPECT_EQ(xml.faults, std::vector<std::string>{});
            if (!exotic) {
                ExpectSameSounds(SoundsOf(xml), SoundsOf(s));
            } else {
                // Every note still struck, none further than a step and a half
                // of the grid a beat that fits no tuplet is moved to (an
                // eighth of a half note at most): the nearest point, or the
                // next where notes crowd.
                std::vector<std::pair<int32_t, double>> expected;
                for (const score::Voice& v : s.parts[0].voices)
                    for (std::size_t i = 0; i < v.events.size(); ++i)
                        for (const score::Note& n : v.events[i].notes)
                            if (i == 0 || !std::any_of(v.events[i - 1].notes.begin(), v.events[i - 1].notes.end(),
                                                       [&](const score::Note& p) { return p.tieToNext && p.key == n.key; }))
                                expected.emplace_back(n.key, 4 * v.events[i].onset.ToDouble());
                std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                    return Sound{a.first, a.second, 0} < Sound{b.first, b.second, 0};
                });
                // Key by key, so that notes moved onto one moment may change order.
                std::map<int32_t, std::vector<double>> got, want;
                for (const auto& [key, onset] : Strikes(xml))
                    got[key].push_back(onset);
                for (const auto& [key, onset] : expected)
                    want[key].push_back(onset);
                for (auto& [key, onsets] : want) {
                    SCOPED_TRACE("key " + std::to_string(key));
                    std::vector<double>& other = got[key];
                    ASSERT_EQ(other.size(), onsets.size());
                    for (std::size_t i = 0; i < onsets.size(); ++i)
                        EXPECT_NEAR(other[i], onsets[i], 0.38) << "note " << i;
                }
                EXPECT_EQ(Strikes(xml).size(), expected.size());
            }
            formats::StringSink midi;
            EXPECT_NO_THROW(formats::WriteMidiScore(s, {}, midi));
            // Every LilyPond voice has a bar check for each bar.
            const std::string ly = Lily(s);
            const score::Timeline timeline(s);
            for (int32_t v = 1; ly.find("P1V" + std::to_string(v) + "\"") != std::string::npos; ++v) {
                const std::string music = VoiceText(ly, v);
                EXPECT_EQ(std::count(music.begin(), music.end(), '|'), timeline.BarCount()) << music;
            }
        }
}

// Our MusicXML read by our reader is the score it was: the same notes
// where they sound, metres, keys, tempi and pickup, and written again as
// LilyPond, the same notation to the character.
TEST(ScoreWriters, OurReaderReadsBackTheScoreWeWrote)
{
    std::vector<std::pair<std::string, score::Score>> scores;
    for (const Case& c : Cases())
        if (c.options.spelling == SpellingRule::Sharps) // the spelling is the reader's then
            scores.emplace_back(c.name, c.score);
    for (uint32_t seed = 1; seed <= 40; ++seed)
        scores.emplace_back("of every shape, seed " + std::to_string(seed), RandomScore(seed, false));
    for (const auto& [name, written] : scores) {
        SCOPED_TRACE(name);
        const std::string xml = Xml(written);
        formats::BufferSource in({reinterpret_cast<const unsigned char*>(xml.data()), xml.size()}, "our score");
        const score::Score read = formats::ReadMusicXml(in, nullptr);
        ASSERT_EQ(read.parts.size(), written.parts.size());
        ExpectSameSounds(SoundsOf(read), SoundsOf(written));
        // A change to the metre already in force shows nowhere.
        std::vector<score::MeterChange> shown;
        for (const score::MeterChange& m : written.meters)
            if (shown.empty() || shown.back().signature != m.signature)
                shown.push_back(m);
        EXPECT_EQ(read.meters, shown);
        EXPECT_EQ(read.pickup, written.pickup);
        // The end is where the last bar ends, as the writer fills it.
        EXPECT_EQ(score::Timeline(read).BarCount(), score::Timeline(written).BarCount());
        ASSERT_EQ(read.tempi.size(), written.tempi.size());
        for (std::size_t t = 0; t < read.tempi.size(); ++t) {
            EXPECT_EQ(read.tempi[t].at, written.tempi[t].at);
            EXPECT_NEAR(read.tempi[t].quartersPerMinute, written.tempi[t].quartersPerMinute, 1e-4);
        }
        if (!written.keys.empty()) {
            EXPECT_EQ(read.keys.front(), written.keys.front());
        }
        // Voices as the reader finds them are those written (one per staff
        // and voice): the same notation where a voice keeps to one staff.
        if (name.rfind("of every shape", 0) != 0 || written.parts[0].voices.size() == 1) {
            EXPECT_EQ(Lily(read), Lily(written));
        }
    }
}

TEST(ScoreWriters, BeamsFollowTheBeat)
{
    struct BeamCase {
        const char* name;
        score::Score score;
        std::vector<std::string> beams; // of the first beam level, note by note ("-" for none)
    };
    const BeamCase cases[] = {
        {"4/4 eighths by the quarter", ScoreOf({{60, 62, 64, 65, 67}, {F(1, 8), F(1, 8), F(1, 8), F(1, 8), F(1, 2)}}),
         {"begin", "end", "begin", "end", "-"}},
        {"6/8 eighths by the dotted quarter", ScoreOf({{60, 62, 64, 65, 67, 69}, {F(1, 8)}}, {6, 8}),
         {"begin", "continue", "end", "begin", "continue", "end"}},
        {"a rest breaks a beam", ScoreOf({{60, -1, 64, 65, 67}, {F(1, 8), F(1, 8), F(1, 8), F(1, 8), F(1, 2)}}),
         {"-", "begin", "end", "-"}},
        {"a triplet beamed as one", ScoreOf({{60, 62, 64, 65}, {F(1, 12), F(1, 12), F(1, 12), F(3, 4)}}),
         {"begin", "continue", "end", "-"}},
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> beams;
        for (const XmlNote& n : ReadXml(Xml(c.score)).Struck())
            beams.push_back(n.beams.empty() ? "-" : n.beams.front());
        EXPECT_EQ(beams, c.beams);
    }
    // Sixteenths: a second beam, with a hook where a lone one stands.
    const XmlScore dotted = ReadXml(Xml(ScoreOf({{60, 62, 64}, {F(3, 16), F(1, 16), F(3, 4)}})));
    ASSERT_EQ(dotted.Struck().size(), 3u);
    EXPECT_EQ(dotted.Struck()[0].beams, (std::vector<std::string>{"begin"}));
    EXPECT_EQ(dotted.Struck()[1].beams, (std::vector<std::string>{"end", "backward hook"}));
}

TEST(ScoreWriters, AccidentalsOnceABarWithCautionaryOnes)
{
    // C C# D D# | D C C# D: in the second bar D and C were last altered,
    // so each shows a cautionary natural; C# is altered again.
    const score::Score s = ScoreOf({{60, 61, 62, 63, 62, 60, 61, 62}, {F(1, 4)}});
    std::vector<std::string> shown;
    for (const XmlNote& n : ReadXml(Xml(s)).Struck())
        shown.push_back(n.accidental);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "sharp", "", "sharp", "(natural)", "(natural)", "sharp", ""}));
    // In D major the key's F# and C# show nothing; an F natural does, and
    // the F# after it in the bar shows its sharp again.
    const score::Score d = ScoreOf({{62, 66, 65, 66, 73}, {F(1, 4), F(1, 4), F(1, 4), F(1, 4), F(1)}}, {4, 4}, 120, 2);
    shown.clear();
    for (const XmlNote& n : ReadXml(Xml(d)).Struck())
        shown.push_back(n.accidental);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "", "natural", "sharp", ""}));
}

TEST(ScoreWriters, PartsEachWithTheirOwnMeasuresAndInstrument)
{
    score::Score s = ScoreOf({{72, 74, 76, 77}, {F(1, 4)}});
    score::Part bass;
    bass.name = "Bass";
    bass.program = 32;
    bass.channel = 1;
    bass.voices.push_back(VoiceOf({{36, 43}, {F(1, 2)}}));
    s.parts.push_back(bass);
    const std::string xml = Xml(s);
    const XmlScore read = ReadXml(xml);
    EXPECT_EQ(read.parts, (std::vector<std::string>{"Line", "Bass"}));
    EXPECT_EQ(read.measures, (std::vector<int32_t>{1, 1}));
    ExpectSameSounds(SoundsOf(read, 1), SoundsOf(s, 1));
    EXPECT_NE(xml.find("<midi-channel>2</midi-channel><midi-program>33</midi-program>"), std::string::npos);
    EXPECT_EQ(read.Marks("tempo", 1), std::vector<std::string>{}) << "the tempo is the first part's";
    EXPECT_EQ(read.Marks("clef", 1), std::vector<std::string>{"clef F"});
}

// Titles and names are written valid whatever their bytes: invalid UTF-8
// and the characters XML forbids replaced, quotes and backslashes escaped.
TEST(ScoreWriters, TextIsValidForTheFormatWhateverItsBytes)
{
    score::Score s = ScoreOf({{60}, {F(1)}});
    s.title = "Row <1> & \"2\" \\ \x01\xff\xc0\xaf end\n";
    s.composer = "A\xed\xa0\x80 B"; // a surrogate, which UTF-8 may not hold
    s.parts[0].name = std::string("P\0art", 5);
    s.parts[0].voices[0].events[0].words = {"1", "P0 <&>", "\"\\\x01"};
    const std::string xml = Xml(s);
    const XmlScore read = ReadXml(xml);
    EXPECT_EQ(read.error, "");
    EXPECT_NE(xml.find("<work-title>Row &lt;1&gt; &amp; &quot;2&quot; \\ \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                       "\xEF\xBF\xBD end\n</work-title>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD B"), std::string::npos);
    EXPECT_EQ(read.parts, std::vector<std::string>{"P\xEF\xBF\xBD" "art"});
    // Words above the note, from the staff up, each a direction of its voice.
    EXPECT_NE(xml.find("<words>1</words></direction-type><voice>1</voice></direction>\n"
                       "      <direction placement=\"above\"><direction-type><words>P0 &lt;&amp;&gt;</words>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<words>&quot;\\\xEF\xBF\xBD</words>"), std::string::npos) << xml;
    const std::string ly = Lily(s);
    EXPECT_NE(ly.find("^\\markup { \"1\" }^\\markup { \"P0 <&>\" }^\\markup { \"\\\"\\\\ \" }"), std::string::npos) << ly;
    EXPECT_NE(ly.find("title = \"Row <1> & \\\"2\\\" \\\\  \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end \"\n"),
              std::string::npos)
        << ly;
    EXPECT_NE(ly.find("instrumentName = \"P art\""), std::string::npos);
}

TEST(ScoreWriters, ARefusedScoreWritesNothing)
{
    score::Score s = ScoreOf({{60}, {F(formats::kMaxBars + 1)}});
    for (const formats::Format* f : formats::ScoreWriters()) {
        SCOPED_TRACE(std::string(f->name));
        formats::StringSink out;
        EXPECT_THROW(f->writeScore(s, {}, out), platform::EFileFormatError);
        EXPECT_TRUE(out.bytes.empty());
    }
    EXPECT_EQ(formats::WrittenExtensionsText(formats::ScoreWriters()), ".mid, .musicxml, .ly");
}

// ---- Real readers

struct Tool {
    QString path;
    std::string missing; // why the test cannot run, or empty
};

Tool Find(const char* program, const char* package)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {path, std::string(program) + " is not installed (Debian's " + package +
                          "; scripts/install-deps test installs it)"};
    return {path, ""};
}

struct Ran {
    bool ok = false;
    std::string output;
};

Ran RunTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    const bool finished = p.waitForFinished(300000);
    Ran r;
    r.output = p.readAll().toStdString();
    r.ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

class RealReaders : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;

    QString Path(const std::string& name) const { return folder.path() + "/" + QString::fromStdString(name); }
    void Write(const std::string& name, const std::string& text) const
    {
        platform::WriteFile(Path(name).toStdString(), text.data(), text.size());
    }
    std::string Read(const std::string& name) const
    {
        const std::vector<unsigned char> bytes = platform::FileReader(Path(name).toStdString()).ReadAll();
        return {bytes.begin(), bytes.end()};
    }
    static std::string Name(std::size_t i) { return "case" + std::to_string(i); }
};

// What the real readers open: the table's scores, a few of every shape,
// and one whose moments fit no grid.
struct ReaderScore {
    std::string name;
    score::Score score;
    formats::ScoreWriteOptions options;
};

std::vector<ReaderScore> ReaderScores()
{
    std::vector<ReaderScore> scores;
    for (const Case& c : Cases())
        scores.push_back({c.name, c.score, c.options});
    for (uint32_t seed = 1; seed <= 6; ++seed)
        scores.push_back({"of every shape, seed " + std::to_string(seed), RandomScore(seed, false), {}});
    scores.push_back({"moments off every grid",
                      ScoreOf({{60, 62, 64, 65}, {F(1, 11), F(1, 13), F(1, 4) - F(1, 11) - F(1, 13), F(3, 4)}}),
                      {}});
    return scores;
}

// MuseScore reads our MusicXML and writes its own: the same parts, bars,
// notes, durations and ties (what sounds), time and key signatures and
// tempo marks.
TEST_F(RealReaders, MuseScoreReadsWhatWeWrite)
{
    const Tool musescore = Find("mscore3", "musescore3");
    if (!musescore.missing.empty())
        GTEST_SKIP() << musescore.missing;
    ASSERT_TRUE(folder.isValid());
    const std::vector<ReaderScore> scores = ReaderScores();
    std::string job = "[";
    for (std::size_t i = 0; i < scores.size(); ++i) {
        Write(Name(i) + ".musicxml", Xml(scores[i].score, scores[i].options));
        job += std::string(i ? "," : "") + "{\"in\":\"" + Path(Name(i) + ".musicxml").toStdString() + "\",\"out\":\"" +
               Path(Name(i) + "-back.musicxml").toStdString() + "\"}";
    }
    Write("job.json", job + "]");
    const Ran ran = RunTool(musescore.path, {"-j", Path("job.json")}, folder.path());
    ASSERT_TRUE(ran.ok) << ran.output;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        SCOPED_TRACE(scores[i].name);
        const XmlScore ours = ReadXml(Read(Name(i) + ".musicxml"));
        const XmlScore back = ReadXml(Read(Name(i) + "-back.musicxml"));
        EXPECT_EQ(back.error, "");
        EXPECT_EQ(back.measures, ours.measures);
        // MuseScore counts 480 to the quarter, which a septuplet does not fit.
        ExpectSameSounds(SoundsOf(back), SoundsOf(ours), 0.01);
        for (const char* mark : {"fifths", "tempo", "sound", "8va", "8vb", "15va"})
            EXPECT_EQ(back.Marks(mark), ours.Marks(mark)) << mark;
        std::vector<std::string> times, tuplets;
        for (const XmlMark& m : back.marks)
            if (m.what.find('/') != std::string::npos)
                times.push_back(m.what);
        std::vector<std::string> ourTimes;
        for (const XmlMark& m : ours.marks)
            if (m.what.find('/') != std::string::npos)
                ourTimes.push_back(m.what);
        EXPECT_EQ(times, ourTimes);
        const auto tupletsOf = [](const XmlScore& x) {
            std::vector<std::string> t;
            for (const XmlNote& n : x.notes)
                if (n.tupletStart)
                    t.push_back(std::to_string(n.actual) + ":" + std::to_string(n.normal) + " at " + Number(n.onset));
            return t;
        };
        EXPECT_EQ(tupletsOf(back), tupletsOf(ours));
    }
}

TEST_F(RealReaders, LilyPondEngravesOurScoresWithoutAWarning)
{
    const Tool lilypond = Find("lilypond", "lilypond");
    if (!lilypond.missing.empty())
        GTEST_SKIP() << lilypond.missing;
    ASSERT_TRUE(folder.isValid());
    QStringList arguments{"-dno-point-and-click", "-dno-print-pages"};
    const std::vector<ReaderScore> scores = ReaderScores();
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // One page as long as the music, as rsd show --notation engraves it:
        // a dense score squeezed onto pages draws warnings of the pages'.
        Write(Name(i) + ".ly", "\\paper { page-breaking = #ly:one-page-breaking }\n" +
                                   Lily(scores[i].score, scores[i].options));
        arguments << Path(Name(i) + ".ly");
    }
    const Ran ran = RunTool(lilypond.path, arguments, folder.path());
    EXPECT_TRUE(ran.ok) << ran.output;
    EXPECT_EQ(ran.output.find("arning"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("rror"), std::string::npos) << ran.output;
}

TEST_F(RealReaders, Musicxml2lyConvertsOurMusicXmlWithoutAWarning)
{
    const Tool musicxml2ly = Find("musicxml2ly", "lilypond");
    const Tool lilypond = Find("lilypond", "lilypond");
    if (!musicxml2ly.missing.empty() || !lilypond.missing.empty())
        GTEST_SKIP() << musicxml2ly.missing << lilypond.missing;
    ASSERT_TRUE(folder.isValid());
    QStringList compile{"-dno-point-and-click", "-dno-print-pages"};
    const std::vector<ReaderScore> scores = ReaderScores();
    for (std::size_t i = 0; i < scores.size(); ++i) {
        SCOPED_TRACE(scores[i].name);
        Write(Name(i) + ".musicxml", Xml(scores[i].score, scores[i].options));
        const Ran converted =
            RunTool(musicxml2ly.path, {"-o", Path(Name(i) + "-x.ly"), Path(Name(i) + ".musicxml")}, folder.path());
        ASSERT_TRUE(converted.ok) << converted.output;
        EXPECT_EQ(converted.output.find("arning"), std::string::npos) << converted.output;
        compile << Path(Name(i) + "-x.ly");
    }
    const Ran ran = RunTool(lilypond.path, compile, folder.path());
    EXPECT_TRUE(ran.ok) << ran.output;
    EXPECT_EQ(ran.output.find("rror"), std::string::npos) << ran.output;
}

// Format 1 as python3-mido reads it: the conductor track's tempo map and
// signatures, a track per part with its name and program, ties sounding
// as one note and a grace note just before the note it leads into.
TEST_F(RealReaders, MidoReadsOurFormatOneFiles)
{
    if (!QFile::exists("/usr/bin/python3") ||
        !RunTool("/usr/bin/python3", {"-c", "import mido"}, folder.path()).ok)
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps test installs it)";
    ASSERT_TRUE(folder.isValid());
    score::Score s = WithGrace(Song80To120(), 2, 66);
    s.meters.push_back({F(2), {3, 4}});
    s.end = F(2) + F(6, 4);
    s.keys.push_back({0, -2, true});
    s.title = "Song";
    s.parts[0].voices[0].events.resize(6); // a tie across the change to 3/4
    s.parts[0].voices[0].events[4].notes[0].tieToNext = true;
    s.parts[0].voices[0].events[5] = Chord(F(2), F(1, 2), {72});
    s.parts[0].program = 40;
    score::Part bass;
    bass.name = "Bass";
    bass.channel = 1;
    bass.voices.push_back(VoiceOf({{36}, {F(7, 2)}}));
    s.parts.push_back(bass);
    ASSERT_NO_THROW(score::Check(s));
    formats::StringSink out;
    formats::FormatOf(formats::FormatId::MidiFile).writeScore(s, {}, out);
    Write("song.mid", out.bytes);
    const char* script = R"(
import mido, sys
f = mido.MidiFile(sys.argv[1])
print('type', f.type, 'ticks', f.ticks_per_beat, 'tracks', len(f.tracks))
for i, t in enumerate(f.tracks):
    now = 0
    for m in t:
        now += m.time
        if m.type == 'set_tempo': print(i, now, 'tempo', round(mido.tempo2bpm(m.tempo), 3))
        elif m.type == 'time_signature': print(i, now, 'time', m.numerator, m.denominator)
        elif m.type == 'key_signature': print(i, now, 'key', m.key)
        elif m.type == 'track_name': print(i, now, 'name', m.name)
        elif m.type == 'program_change': print(i, now, 'program', m.channel, m.program)
        elif m.type == 'note_on' and m.velocity > 0: print(i, now, 'on', m.channel, m.note)
        elif m.type == 'note_off' or m.type == 'note_on': print(i, now, 'off', m.channel, m.note)
)";
    const Ran ran = RunTool("/usr/bin/python3", {"-c", script, Path("song.mid")}, folder.path());
    ASSERT_TRUE(ran.ok) << ran.output;
    // The score's moments are all on quarters, but a grace note's 32nd
    // needs 8 ticks to the quarter.
    EXPECT_EQ(ran.output, "type 1 ticks 8 tracks 3\n"
                          "0 0 name Song\n"
                          "0 0 time 4 4\n"
                          "0 0 key Gm\n"
                          "0 0 tempo 80.0\n"
                          "0 64 time 3 4\n"
                          "0 64 tempo 120.0\n"
                          "1 0 name Line\n"
                          "1 0 program 0 40\n"
                          "1 0 on 0 60\n"
                          "1 16 off 0 60\n"
                          "1 16 on 0 64\n"
                          "1 32 off 0 64\n"
                          "1 32 on 0 66\n"
                          "1 33 off 0 66\n"
                          "1 33 on 0 67\n"
                          "1 48 off 0 67\n"
                          "1 48 on 0 72\n"
                          "1 80 off 0 72\n"
                          "2 0 name Bass\n"
                          "2 0 program 1 0\n"
                          "2 0 on 1 36\n"
                          "2 112 off 1 36\n");
}

} // namespace
