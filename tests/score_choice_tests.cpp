// Some of a score's parts and voices taken (formats/ScoreChoice.h), one
// voice loaded as the component's phrase, a MIDI file read as it sounds, the
// format of an input told by its first bytes, and lines of notes in
// milliseconds put back into a score's time (score/Voicing.h), as rsd
// transform does with the voices it reshapes.

#include "Fixtures.h"
#include "ScoreText.h"
#include "SmfBytes.h"

#include "formats/Formats.h"
#include "formats/ScoreChoice.h"
#include "platform/FileIO.h"
#include "score/Voicing.h"

#include <QTemporaryDir>

using namespace testing_support;

namespace {

using score::Fraction;

score::Event Ev(Fraction onset, Fraction duration, std::vector<int32_t> keys, bool tie = false)
{
    score::Event e;
    e.onset = onset;
    e.duration = duration;
    for (int32_t k : keys) {
        score::Note n;
        n.key = k;
        n.tieToNext = tie;
        e.notes.push_back(n);
    }
    return e;
}

// Three parts at 120 a minute in 3/4 and D major: a flute of two voices
// (the first with a tied note and a chord), a cello, and a part of rests.
score::Score Trio()
{
    score::Score s;
    s.tempi = {{0, 120}};
    s.meters = {{0, {3, 4}}};
    s.keys = {{0, 2, false}};
    score::Part flute;
    flute.name = "Flute";
    flute.program = 73;
    flute.voices.resize(2);
    flute.voices[0].events = {Ev(0, Fraction(1, 4), {72}, true), Ev(Fraction(1, 4), Fraction(1, 4), {72}),
                              Ev(Fraction(1, 2), Fraction(1, 4), {76, 67, 69})};
    flute.voices[1].events = {Ev(0, Fraction(1, 2), {60}), Ev(Fraction(1, 2), Fraction(1, 4), {62})};
    score::Part cello;
    cello.name = "Cello";
    cello.program = 42;
    cello.channel = 1;
    cello.voices.resize(1);
    for (int i = 0; i < 3; ++i)
        cello.voices[0].events.push_back(Ev(Fraction(i, 4), Fraction(1, 4), {36 + i}));
    score::Part silent;
    silent.name = "Tacet";
    silent.channel = 2;
    silent.voices.resize(1);
    s.parts = {flute, cello, silent};
    s.end = Fraction(3, 4);
    score::Check(s);
    return s;
}

std::vector<std::string> Names(const score::Score& s)
{
    std::vector<std::string> out;
    for (const score::Part& p : s.parts)
        out.push_back(p.name + "/" + std::to_string(p.voices.size()));
    return out;
}

TEST(ScoreChoice, ThePartsAndVoicesChosenAreKeptAndTheRestCounted)
{
    struct Case {
        const char* name;
        formats::VoiceChoice choice;
        std::vector<std::string> kept;
        std::string said;
    };
    const Case cases[] = {
        {"everything", {0, 0}, {"Flute/2", "Cello/1", "Tacet/1"}, ""},
        {"one part", {2, 0}, {"Cello/1"}, "left out 1 part (6 notes)"},
        {"the second voice of every part", {0, 2}, {"Flute/1"}, "left out 1 part, 1 voice (7 notes)"},
        {"one voice of one part", {1, 1}, {"Flute/1"}, "left out 1 part, 1 voice (5 notes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats::ScoreChoice report;
        const score::Score chosen = formats::Chosen(Trio(), c.choice, "\"trio.musicxml\"", &report);
        EXPECT_EQ(Names(chosen), c.kept);
        EXPECT_EQ(report.Summary(), c.said);
        EXPECT_NO_THROW(score::Check(chosen));
    }
    const std::pair<formats::VoiceChoice, const char*> refused[] = {
        {{4, 0}, "Cannot load \"trio.musicxml\": it has 3 parts, and no part 4"},
        {{2, 2}, "Cannot load \"trio.musicxml\": its part 2 has 1 voice, and no voice 2"},
        {{0, 3}, "Cannot load \"trio.musicxml\": none of its 3 parts has a voice 3"},
    };
    for (const auto& [choice, message] : refused) {
        SCOPED_TRACE(message);
        try {
            formats::Chosen(Trio(), choice, "\"trio.musicxml\"");
            ADD_FAILURE() << "not refused";
        } catch (const platform::EFileFormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
}

TEST(ScoreChoice, AVoiceAsAPhraseIsTheLineItSoundsWithWhatTheScoreSays)
{
    for (const auto chord : {formats::MidiImportOptions::ChordNote::Highest, formats::MidiImportOptions::ChordNote::Lowest}) {
        const bool highest = chord == formats::MidiImportOptions::ChordNote::Highest;
        SCOPED_TRACE(highest ? "highest" : "lowest");
        formats::ScoreChoice report;
        const formats::PhraseData p = formats::PhraseOfVoice(Trio(), {0, 0}, chord, "\"trio\"", &report);
        // The tied note sounds once; a quarter is 500 ms.
        EXPECT_EQ(std::vector<int32_t>(p.pitches.begin(), p.pitches.end()),
                  (std::vector<int32_t>{73, highest ? 77 : 68}));
        EXPECT_EQ(std::vector<int32_t>(p.durations.begin(), p.durations.end()), (std::vector<int32_t>{1000, 500}));
        EXPECT_EQ(report.Summary(), "left out 1 part, 1 voice (5 notes), 2 chord notes");
        EXPECT_EQ(report.Meta.TimeSignature, (theory::TimeSignature{3, 4}));
        EXPECT_EQ(report.Meta.KeySignature, (formats::KeySignature{2, false}));
        EXPECT_EQ(report.Meta.Tempo, 500000);
        EXPECT_EQ(report.Meta.Program, 73);
        EXPECT_EQ(report.Meta.TrackName, "Flute");
    }
}

TEST(ScoreChoice, TheFormatOfAnInputIsToldByItsFirstBytes)
{
    const std::pair<std::string, formats::FormatId> cases[] = {
        {"MThd\0\0\0\6", formats::FormatId::MidiFile},
        {"PK\3\4....", formats::FormatId::CompressedMusicXml},
        {"<?xml version=\"1.0\"?>", formats::FormatId::MusicXml},
        {"\xEF\xBB\xBF \r\n\t<score-partwise>", formats::FormatId::MusicXml},
        {"<!DOCTYPE score-partwise>", formats::FormatId::MusicXml},
        // A dump of 60 slots begins with "<" too, and its numbers hold zeros.
        {std::string("<\0\0\0=\0\0\0", 8), formats::FormatId::Dump},
        {std::string("<a\0\0", 4), formats::FormatId::Dump},
        {"", formats::FormatId::Dump},
    };
    for (const auto& [head, id] : cases) {
        SCOPED_TRACE(head);
        ASSERT_NE(formats::InputFormatOfBytes(head), nullptr);
        EXPECT_EQ(formats::InputFormatOfBytes(head)->id, id);
    }
}

// A performance: a beat of 480 ticks at 100 a minute, notes off every
// notated grid.
std::string Performance()
{
    smf::SmfTrack t;
    t.Tempo(0, 600000).Note(7, 470, 60, 70).Note(491, 233, 62, 80).Note(731, 250, 64, 90).End(1000);
    return smf::Smf(0, 480, {t.Body()});
}

class ScoreVoiceLoad : public VirtualWorld {
protected:
    QTemporaryDir folder;
    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }
    void Write(const std::string& name, const std::string& bytes)
    {
        platform::WriteFile(Path(name), bytes.data(), bytes.size());
    }
};

TEST_F(ScoreVoiceLoad, AMidiFileReadAsPlayedKeepsEveryTickWhereTheNotationReadingMovesThem)
{
    const std::string bytes = Performance();
    formats::BufferSource played({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, "p");
    std::string read;
    const score::Score s = formats::ReadScoreOf(played, formats::FormatOf(formats::FormatId::MidiFile), true, &read);
    EXPECT_EQ(Text(s.parts.at(0).voices.at(0)), "60@7/1920+47/192 62@491/1920+233/1920 64@731/1920+25/192");
    EXPECT_EQ(read, "");
    formats::BufferSource written({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, "p");
    const score::Score n = formats::ReadScoreOf(written, formats::FormatOf(formats::FormatId::MidiFile), false, &read);
    EXPECT_NE(n, s);
    EXPECT_NE(read.find("put on the grid"), std::string::npos) << read;

    // So a MIDI file loaded as a score sounds as the file times it: each
    // boundary rounded once to the millisecond (a tick is 1.25 ms).
    Write("played.mid", bytes);
    TMidiArray m(nullptr);
    const TScoreImport report = m.LoadFromScoreFile(Path("played.mid"));
    EXPECT_EQ(Of(m), (Phrase{{0, 61, 0, 63, 0, 65, 0}, {9, 587, 18, 291, 9, 312, 24}, {0, 70, 0, 80, 0, 90, 0}}));
    EXPECT_EQ(report.Summary(), "");
}

TEST_F(ScoreVoiceLoad, LoadFromScoreFileTakesTheVoiceAskedForOrChangesNothing)
{
    // The trio as LilyPond would write its MIDI: a track a part.
    smf::SmfTrack flute, cello;
    flute.Name("Flute").Program(0, 73).Tempo(0, 500000).Note(0, 480, 72).Note(480, 480, 74).End(1440);
    cello.Name("Cello").Program(0, 42, 1).Note(0, 1440, 36, 80, 1);
    Write("duo.mid", smf::Smf(1, 480, {flute.Body(), cello.Body()}));
    TMidiArray m(nullptr);
    const TScoreImport report = m.LoadFromScoreFile(Path("duo.mid"), 2, 1);
    EXPECT_EQ(Of(m), (Phrase{{37}, {1500}, {80}}));
    EXPECT_EQ(report.Summary(), "left out 1 part (2 notes)");
    EXPECT_EQ(report.Meta.Program, 42);
    EXPECT_EQ(report.Meta.TrackName, "Cello");

    Write("row.tnd", std::string(12, '\0'));
    const Phrase before = Of(m);
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { m.LoadFromScoreFile(Path("duo.mid"), 3, 1); }, "it has 2 parts, and no part 3"},
        {[&] { m.LoadFromScoreFile(Path("duo.mid"), 1, 2); }, "its part 1 has 1 voice, and no voice 2"},
        {[&] { m.LoadFromScoreFile(Path("row.tnd")); }, "its name is not that of a score (.mid, .midi, .musicxml"},
        {[&] { m.LoadFromScoreFile(Path("missing.musicxml")); }, "No such file or directory"},
    };
    for (const auto& [load, message] : refused) {
        SCOPED_TRACE(message);
        try {
            load();
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(Of(m), before);
    }
}

// ---- Lines back into a score's time.

// The lines a voice of `s` sounds, each put through `change`.
std::vector<std::vector<score::TimedNote>> LinesOfVoice(const score::Score& s, int32_t part, int32_t voice,
                                                        const std::function<void(std::vector<score::TimedNote>&, std::size_t)>& change = {})
{
    score::LineOptions o;
    o.part = part;
    o.voice = voice;
    std::vector<std::vector<score::TimedNote>> out;
    for (score::Line& l : score::LinesOf(s, o)) {
        if (change)
            change(l.notes, out.size());
        out.push_back(std::move(l.notes));
    }
    return out;
}

std::vector<Fraction> Moments(const score::Voice& v)
{
    std::vector<Fraction> out;
    for (const score::Event& e : v.events) {
        out.push_back(e.onset);
        out.push_back(e.End());
    }
    return out;
}

TEST(VoicesOfLines, LinesPutBackLandWhereTheyCameFromOrOnTheGrid)
{
    // Quintuplet eighths and a chord at 90 a minute: times no grid holds.
    score::Score s;
    s.tempi = {{0, 90}, {Fraction(1, 2), 60}};
    s.meters = {{0, {4, 4}}};
    s.parts.resize(1);
    score::Voice& v = s.parts[0].voices.emplace_back();
    for (int i = 0; i < 5; ++i)
        v.events.push_back(Ev(Fraction(i, 10), Fraction(1, 10), {60 + i}));
    v.events.push_back(Ev(Fraction(1, 2), Fraction(1, 2), {72, 67, 64}));
    s.end = 1;
    score::Check(s);

    // Unchanged, or their pitches alone changed: exactly where they were,
    // the chord's lines one chord again.
    const score::Retimed same = score::VoicesOfLines(s, LinesOfVoice(s, 0, 0), Moments(v));
    ASSERT_EQ(same.voices.size(), 1u);
    EXPECT_EQ(Text(same.voices[0]), Text(v));
    EXPECT_EQ(same.end, 1);

    // Lines that came apart (only the top one reversed) are voices apart;
    // what no note stood on goes to the grid: the top note's 2 s reach 2/3
    // through the change to 60 a minute, and the quintuplets after it,
    // 267 ms each there, go to sixteenths and triplets.
    const auto reversed = LinesOfVoice(s, 0, 0, [](std::vector<score::TimedNote>& notes, std::size_t line) {
        if (line == 0)
            std::reverse(notes.begin(), notes.end());
    });
    const score::Retimed apart = score::VoicesOfLines(s, reversed, Moments(v));
    ASSERT_EQ(apart.voices.size(), 2u);
    EXPECT_EQ(Text(apart.voices[0]), "72@0+2/3 64@2/3+1/12 63@3/4+1/16 62@13/16+1/16 61@7/8+1/16 60@15/16+1/16");
    EXPECT_EQ(Text(apart.voices[1]), "[67 64]@1/2+1/2");

    // With a step, what no note stood on goes to its nearest multiple.
    const auto longer = LinesOfVoice(s, 0, 0, [](std::vector<score::TimedNote>& notes, std::size_t) {
        notes.front().duration += 7;
        notes.back().duration -= 7;
    });
    const score::Retimed fine = score::VoicesOfLines(s, longer, Moments(v), Fraction(1, 3840));
    // 267 + 7 ms at 90 a minute: 394.56 steps.
    EXPECT_EQ(fine.voices.at(0).events.at(1).onset, Fraction(395, 3840));
    EXPECT_EQ(fine.end, 1);
}

} // namespace
