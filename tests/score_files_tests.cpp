// Phrases as scores and back (phrase/PhraseScore.h), and scores of music
// others wrote: MIDI files that LilyPond, abc2midi and MuseScore 3 make
// from sources written here, read as today's import reads them and written
// on the grid, and read as scores (formats/MidiScore.h), with the rhythm,
// parts, tempo map and signatures their sources have. Each program is run
// by the test, and the test is skipped, saying so, where it is missing.

#include "MusicSources.h"
#include "ScoreText.h"

#include "formats/MidiScore.h"
#include "phrase/PhraseScore.h"
#include "platform/FileIO.h"
#include "score/Lines.h"

// After the headers above: Qt's keyword macros ("slots") would reach them.
#include "ExternalTools.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using score::Fraction;

TEST(PhraseScore, APhraseIsItsPartAndComesBackInArraysOfItsOwn)
{
    TMidiArray m(nullptr);
    m.SetHigh(3);
    const int32_t pitches[] = {61, 0, 300, 65}, durations[] = {500, 500, -20, 250}, velocities[] = {0, 9, 200, 80};
    for (int32_t i = 0; i < 4; ++i) {
        m.Pitches[i] = pitches[i];
        m.Durations[i] = durations[i];
        m.Velocities[i] = velocities[i];
    }
    m.Name = "Row";
    m.SetChannel(3);
    m.SetVoice(41);
    // As playback sounds it: pitch 0 a rest, pitches and velocities held.
    EXPECT_EQ(formats::LineOfPhrase(phrase::ViewOf(m)), (std::vector<score::TimedNote>{{60, 500, 1}, {-1, 500, 0}, {126, 0, 127},
                                                                       {64, 250, 80}}));
    const score::Score s = phrase::ScoreOfPhrase(m, {});
    EXPECT_EQ(s.parts.at(0).name, "Row");
    EXPECT_EQ(s.parts.at(0).channel, 3);
    EXPECT_EQ(s.parts.at(0).program, 41);

    TMidiArray holder(nullptr);
    m.AssignTo(&holder);
    phrase::TakeLine(m, std::vector<score::TimedNote>{{60, 500, 90}, {-1, 250, 0}});
    EXPECT_EQ(m.HighIndex, 1);
    EXPECT_EQ(m.Pitches[0], 61);
    EXPECT_EQ(m.Durations[1], 250);
    EXPECT_EQ(m.Velocities[1], 0);
    EXPECT_EQ(holder.Pitches[0], 61) << "a holder of the old arrays keeps them";
    EXPECT_EQ(holder.Durations[0], 500);
    EXPECT_EQ(holder.Pitches.Length(), 4);
    phrase::TakeLine(m, {});
    EXPECT_EQ(m.HighIndex, 0);
    EXPECT_EQ(m.Pitches[0], 0);
    EXPECT_EQ(m.Durations[0], 0);

    TMidiFileMeta meta;
    meta.Tempo = 344828;
    meta.TimeSignature = theory::TimeSignature{6, 8};
    meta.KeySignature = TKeySignature{-3, true};
    const score::QuantizeOptions o = formats::QuantizeOptionsOf(meta);
    EXPECT_EQ(o.beat, 344.828);
    EXPECT_EQ(o.signature, (theory::TimeSignature{6, 8}));
    EXPECT_EQ(o.key, (score::KeyChange{0, -3, true}));
    meta.Tempo = 1;
    meta.KeySignature = TKeySignature{9, false};
    EXPECT_EQ(formats::QuantizeOptionsOf(meta).beat, 0) << "a tempo no score takes is chosen anew";
    EXPECT_FALSE(formats::QuantizeOptionsOf(meta).key.has_value());
}

class ScoreFiles : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;

    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }
    void Write(const std::string& name, const std::string& text)
    {
        platform::WriteFile(Path(name), text.data(), text.size());
    }

    // The files LilyPond makes of `sources` (name, text), in one run.
    void Engrave(const std::vector<std::pair<std::string, const char*>>& sources)
    {
        const Tool lilypond = Find("lilypond", "lilypond");
        if (!lilypond.missing.empty())
            GTEST_SKIP() << lilypond.missing;
        ASSERT_TRUE(folder.isValid());
        QStringList arguments{"-s", "-dno-point-and-click", "-dno-print-pages"};
        for (const auto& [name, text] : sources) {
            Write(name + ".ly", text);
            arguments << QString::fromStdString(Path(name + ".ly"));
        }
        const Ran ran = RunTool(lilypond.path, arguments, folder.path());
        ASSERT_TRUE(ran.ok) << ran.output;
    }
    void Abc(const std::string& name, const char* text)
    {
        const Tool abc2midi = Find("abc2midi", "abcmidi");
        if (!abc2midi.missing.empty())
            GTEST_SKIP() << abc2midi.missing;
        ASSERT_TRUE(folder.isValid());
        Write(name + ".abc", text);
        const Ran ran = RunTool(abc2midi.path, {QString::fromStdString(Path(name + ".abc")), "-o",
                                                    QString::fromStdString(Path(name + ".mid"))},
                                    folder.path());
        ASSERT_TRUE(ran.ok) << ran.output;
    }

    // As rsd imports it, and the options that keep what the file says.
    struct Imported {
        std::unique_ptr<TMidiArray> phrase = std::make_unique<TMidiArray>(nullptr);
        TMidiImport import;
    };
    Imported Import(const std::string& file)
    {
        Imported i;
        i.import = i.phrase->LoadFromMidiFile(Path(file), TMidiImportOptions{});
        return i;
    }
};

TEST_F(ScoreFiles, EighthsAt174For64BarsArePlainEighthsToTheEnd)
{
    Engrave({{"eighths", kEighths174}});
    if (IsSkipped())
        return;
    const Imported in = Import("eighths.midi");
    for (const bool fileBeat : {false, true}) {
        SCOPED_TRACE(fileBeat ? "the file's beat" : "the beat chosen");
        const score::QuantizeOptions options = fileBeat ? formats::QuantizeOptionsOf(in.import.Meta)
                                                        : score::QuantizeOptions{};
        score::QuantizeReport report;
        const score::Score s = phrase::ScoreOfPhrase(*in.phrase, options, &report);
        EXPECT_NEAR(report.beat, 60000.0 / 174, 1e-2);
        const std::vector<score::Event>& events = s.parts.at(0).voices.at(0).events;
        ASSERT_EQ(events.size(), 64u * 8);
        const int32_t keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
        for (std::size_t k = 0; k < events.size(); ++k) {
            ASSERT_EQ(events[k].onset, Fraction(static_cast<int64_t>(k), 8)) << "note " << k;
            ASSERT_EQ(events[k].duration, Fraction(1, 8)) << "note " << k;
            ASSERT_EQ(events[k].notes.at(0).key, keys[k % 8]) << "note " << k;
        }
        EXPECT_EQ(s.end, 64);
        EXPECT_LE(report.largestMove, 1.0);
    }
}

TEST_F(ScoreFiles, ASextupletAndAGraceNoteLeaveTheNotesAfterThemOnTheBeat)
{
    Engrave({{"figures", kSextupletAndGrace}});
    if (IsSkipped())
        return;
    const Imported in = Import("figures.midi");
    // On its own the line reads as plain sixteenths at 180 a minute, as
    // theory::ChooseBeat prefers; the file says 120.
    score::QuantizeReport report;
    const score::Score s = phrase::ScoreOfPhrase(*in.phrase, formats::QuantizeOptionsOf(in.import.Meta), &report);
    EXPECT_EQ(Text(s.parts.at(0).voices.at(0)),
              "60@0+1/4 62@1/4g1/8 64@1/4+1/4 "
              "60@1/2+1/24 62@13/24+1/24 64@7/12+1/24 65@5/8+1/24 67@2/3+1/24 69@17/24+1/24 "
              "71@3/4+1/4 72@1+1");
    EXPECT_EQ(report.beat, 500);
    EXPECT_EQ(report.graceNotes, 1);
    // The grace note went to the beat it leads into; nothing else moved
    // more than a millisecond's rounding.
    EXPECT_LT(report.largestMove, 40);

    // Played back, the note after the grace note sounds on its beat, the
    // grace note's time taken from it.
    const std::vector<score::TimedNote> line = score::LineOf(s, 0, 0);
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line[0], (score::TimedNote{60, 500, 90}));
    EXPECT_EQ(line[1], (score::TimedNote{62, 50, 90}));
    EXPECT_EQ(line[2], (score::TimedNote{64, 450, 90}));
}

TEST_F(ScoreFiles, AJigIn68KeepsItsMetreKeyAndEighthsWithoutALeadIn)
{
    Abc("jig", kJig);
    if (IsSkipped())
        return;
    const Imported in = Import("jig.mid");
    ASSERT_TRUE(in.import.Meta.TimeSignature.has_value());
    for (const bool fileSays : {true, false}) {
        SCOPED_TRACE(fileSays ? "with the file's tempo, metre and key" : "with the beat chosen, in 4/4");
        const score::QuantizeOptions options = fileSays ? formats::QuantizeOptionsOf(in.import.Meta)
                                                        : score::QuantizeOptions{};
        score::QuantizeReport report;
        const score::Score s = phrase::ScoreOfPhrase(*in.phrase, options, &report);
        EXPECT_EQ(report.leadIn, 1) << "abc2midi's tick before the first note";
        EXPECT_NEAR(report.beat, 400, 0.5);
        if (fileSays) {
            EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {6, 8}}}));
            EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 1, false}}));
            EXPECT_NEAR(s.tempi.at(0).quartersPerMinute, 150, 1e-9);
        }
        // Every onset on an eighth, where the file sounds it: no triplet,
        // no syncopation, however far in.
        const std::vector<score::Event>& events = s.parts.at(0).voices.at(0).events;
        int32_t notes = 0;
        for (int32_t i = 0; i <= in.phrase->HighIndex; ++i)
            notes += in.phrase->Pitches[i] > 0 ? 1 : 0;
        ASSERT_EQ(events.size(), static_cast<std::size_t>(notes));
        ASSERT_EQ(notes, 2 * (21 + 21 + 22 + 19)) << "the notes of the tune, played twice";
        EXPECT_EQ(events.front().onset, 0);
        int64_t at = -report.leadIn; // ms, in the phrase
        std::size_t k = 0;
        for (int32_t i = 0; i <= in.phrase->HighIndex; ++i) {
            if (in.phrase->Pitches[i] > 0) {
                const score::Event& e = events.at(k++);
                EXPECT_TRUE((e.onset * Fraction(8)).IsWhole()) << "note " << k << " at " << e.onset.Text();
                EXPECT_NEAR(e.onset.ToDouble() * 4 * report.beat, static_cast<double>(at), 2) << "note " << k;
            }
            at += in.phrase->Durations[i];
        }
        EXPECT_EQ(s.end, Fraction(32 * 6, 8));
        EXPECT_EQ(report.graceNotes, 0);
    }
}

// ---- MIDI files read as scores

// A flute and a cello in 6/8 and G major with an eighth's pickup, as
// MuseScore 3 reads MusicXML and writes MIDI.
const char* kDuo = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name>
      <score-instrument id="P1-I1"><instrument-name>Flute</instrument-name></score-instrument>
      <midi-instrument id="P1-I1"><midi-channel>1</midi-channel><midi-program>74</midi-program></midi-instrument>
    </score-part>
    <score-part id="P2"><part-name>Cello</part-name>
      <score-instrument id="P2-I1"><instrument-name>Cello</instrument-name></score-instrument>
      <midi-instrument id="P2-I1"><midi-channel>2</midi-channel><midi-program>43</midi-program></midi-instrument>
    </score-part>
  </part-list>
  <part id="P1">
    <measure number="0" implicit="yes">
      <attributes><divisions>2</divisions><key><fifths>1</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>
        <clef><sign>G</sign><line>2</line></clef></attributes>
      <direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/>
        <per-minute>80</per-minute></metronome></direction-type><sound tempo="120"/></direction>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
    </measure>
    <measure number="1">
      <note><pitch><step>G</step><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>
      <note><pitch><step>A</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><pitch><step>B</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><pitch><step>A</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><pitch><step>G</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
    </measure>
    <measure number="2">
      <note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>3</duration><type>quarter</type><dot/></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>
      <note><rest/><duration>1</duration><type>eighth</type></note>
    </measure>
  </part>
  <part id="P2">
    <measure number="0" implicit="yes">
      <attributes><divisions>2</divisions><key><fifths>1</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>
        <clef><sign>F</sign><line>4</line></clef></attributes>
      <note><rest/><duration>1</duration><type>eighth</type></note>
    </measure>
    <measure number="1">
      <note><pitch><step>G</step><octave>2</octave></pitch><duration>6</duration><type>half</type><dot/></note>
    </measure>
    <measure number="2">
      <note><pitch><step>D</step><octave>3</octave></pitch><duration>3</duration><type>quarter</type><dot/></note>
      <note><pitch><step>G</step><octave>2</octave></pitch><duration>2</duration><type>quarter</type></note>
      <note><rest/><duration>1</duration><type>eighth</type></note>
    </measure>
  </part>
</score-partwise>
)";

score::Score ReadScore(const std::string& path, formats::MidiScoreImport* report = nullptr)
{
    const std::vector<unsigned char> bytes = platform::FileReader(path).ReadAll();
    return formats::ReadMidiScore(bytes, path, report);
}

TEST_F(ScoreFiles, LilyPondsPartsPickupKeyMetresAndVoicesAreTheSource)
{
    Engrave({{"piano", kPiano}});
    if (IsSkipped())
        return;
    formats::MidiScoreImport report;
    const score::Score s = ReadScore(Path("piano.midi"), &report);
    EXPECT_EQ(Parts(s), (std::vector<std::string>{
                         "\"flute\" ch0 p73 | 69@0+1/4 74@1/4+1/2 73@3/4+1/4 71@1+1/2 69@3/2+1/4 67@7/4+1/4 66@2+1/4 "
                         "64@9/4+1/2",
                         "\"cello\" ch1 p42 | 54@1/4+1/2 52@3/4+1/4 55@1+1/2 57@3/2+1/4 59@7/4+1/4 57@2+1/4 "
                         "[49 45]@9/4+1/2 | 50@1/4+3/4"}));
    EXPECT_EQ(s.pickup, Fraction(1, 4));
    EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {3, 4}}, {Fraction(7, 4), {2, 4}}}));
    EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 2, false}}));
    ASSERT_EQ(s.tempi.size(), 1u);
    EXPECT_NEAR(s.tempi[0].quartersPerMinute, 96, 1e-9);
    EXPECT_EQ(s.end, Fraction(11, 4));
    EXPECT_EQ(report.Summary(), "") << "nothing rounded, nothing left out";
}

TEST_F(ScoreFiles, ASongFrom80To120KeepsItsTempoMapAndPlaysAsTheFile)
{
    Engrave({{"song", kSong}});
    if (IsSkipped())
        return;
    const score::Score s = ReadScore(Path("song.midi"));
    ASSERT_EQ(s.tempi.size(), 2u);
    EXPECT_NEAR(s.tempi[0].quartersPerMinute, 80, 1e-9);
    EXPECT_EQ(s.tempi[1].at, 2);
    EXPECT_NEAR(s.tempi[1].quartersPerMinute, 120, 1e-9);
    ASSERT_EQ(s.parts.size(), 1u);
    EXPECT_EQ(Text(s.parts[0].voices.at(0)),
              "60@0+1/4 62@1/4+1/4 64@1/2+1/4 65@3/4+1/4 67@1+1/2 69@3/2+1/4 71@7/4+1/4 "
              "72@2+1/4 71@9/4+1/4 69@5/2+1/4 67@11/4+1/4 65@3+1/2 64@7/2+1/4 62@15/4+1/4 60@4+1");
    // Sounded through the tempo map, it is the phrase today's import reads.
    const Imported in = Import("song.midi");
    const std::vector<score::TimedNote> line = score::LineOf(s, 0, 0);
    ASSERT_EQ(static_cast<int32_t>(line.size()), in.phrase->HighIndex + 1);
    for (int32_t i = 0; i <= in.phrase->HighIndex; ++i) {
        EXPECT_EQ(line[static_cast<std::size_t>(i)].duration, in.phrase->Durations[i]) << "slot " << i;
        EXPECT_EQ(line[static_cast<std::size_t>(i)].key + 1, in.phrase->Pitches[i]) << "slot " << i;
    }
}

TEST_F(ScoreFiles, MuseScoresPartsProgramsPickupAndMetreAreKept)
{
    const Tool musescore = Find("mscore3", "musescore3");
    if (!musescore.missing.empty())
        GTEST_SKIP() << musescore.missing;
    ASSERT_TRUE(folder.isValid());
    Write("duo.musicxml", kDuo);
    const Ran ran = RunTool(musescore.path, {"-o", QString::fromStdString(Path("duo.mid")),
                                                 QString::fromStdString(Path("duo.musicxml"))},
                                folder.path());
    ASSERT_TRUE(ran.ok) << ran.output;
    formats::MidiScoreImport report;
    const score::Score s = ReadScore(Path("duo.mid"), &report);
    EXPECT_EQ(Parts(s), (std::vector<std::string>{
                         "\"\" ch0 p73 | 74@0+1/8 79@1/8+1/4 81@3/8+1/8 83@1/2+1/8 81@5/8+1/8 79@3/4+1/8 78@7/8+3/8 "
                         "74@5/4+1/4",
                         "\"\" ch1 p42 | 43@1/8+3/4 50@7/8+3/8 43@5/4+1/4"}));
    EXPECT_EQ(s.pickup, Fraction(1, 8));
    EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {6, 8}}}));
    EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 1, false}}));
    ASSERT_EQ(s.tempi.size(), 1u);
    EXPECT_NEAR(s.tempi[0].quartersPerMinute, 120, 1e-9);
    // MuseScore ends each note a tick early; those ends went to the grid.
    EXPECT_GT(report.boundariesRounded, 0);
    EXPECT_LE(report.largestMove, 1.0 / 480 + 1e-12);
}

TEST_F(ScoreFiles, AbcTwoMidisJigIsIn68OnItsEighthsWithoutALeadIn)
{
    Abc("jig", kJig);
    if (IsSkipped())
        return;
    formats::MidiScoreImport report;
    const score::Score s = ReadScore(Path("jig.mid"), &report);
    EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {6, 8}}}));
    EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 1, false}}));
    ASSERT_EQ(s.tempi.size(), 1u);
    EXPECT_NEAR(s.tempi[0].quartersPerMinute, 150, 1e-9);
    ASSERT_EQ(s.parts.size(), 1u);
    ASSERT_EQ(s.parts[0].voices.size(), 1u) << "a tune, one line";
    const std::vector<score::Event>& events = s.parts[0].voices[0].events;
    ASSERT_EQ(events.size(), 2u * (21 + 21 + 22 + 19));
    EXPECT_EQ(events.front().onset, 0) << "the tick before the first note is no rest";
    for (const score::Event& e : events) {
        EXPECT_TRUE((e.onset * Fraction(8)).IsWhole()) << e.onset.Text();
        EXPECT_TRUE((e.End() * Fraction(8)).IsWhole()) << e.End().Text();
    }
    EXPECT_EQ(s.end, Fraction(32 * 6, 8));
    EXPECT_LE(report.largestMove, 1.0 / 480 + 1e-12) << "a tick, before and after each note";
}

} // namespace
