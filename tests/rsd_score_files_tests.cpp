// Scores through whole rsd runs, with programs others wrote on either side
// (each test skipped, saying so, where one is missing):
// - the table of phrases and files with known scores through rsd export:
//   today's cases and the issue's phrases (NotationCases.h), a row made at
//   --octave 7, and MIDI files LilyPond and abc2midi wrote (MusicSources.h),
//   read as scores and as an import's phrase;
// - pieces written in LilyPond (6/8, 3/4 with a pickup, tempo changes, two
//   voices, a grand staff): our MusicXML of their MIDI keeps the metre, the
//   pickup, the key and the tempo changes, and MuseScore and musicxml2ly
//   read it without a warning;
// - scores written in MuseScore 3, exported by it as MusicXML, read and
//   written back by rsd, and read by MuseScore again: the same parts,
//   bars, notes, durations, ties, tuplets, signatures and tempo marks.

#include "Fixtures.h"
#include "MuseScoreFiles.h"
#include "MusicSources.h"
#include "NotationCases.h"
#include "NotationReading.h"
#include "ScoreReading.h"

#include "formats/Files.h"
#include "formats/MusicXmlRead.h"
#include "platform/FileIO.h"

// After the headers above: Qt's keyword macros ("slots") would reach them.
#include "ExternalTools.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace testing_support;

namespace {

using score::Fraction;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class ScoreFilesThroughRsd : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;

    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }
    void Write(const std::string& name, const std::string& text) const
    {
        platform::WriteFile(Path(name), text.data(), text.size());
    }
    std::string Read(const std::string& name) const
    {
        const std::vector<unsigned char> bytes = platform::FileReader(Path(name)).ReadAll();
        return {bytes.begin(), bytes.end()};
    }
    Outcome Rsd(const std::vector<std::string>& arguments)
    {
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        QProcess rsd;
        rsd.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JACK_NO_START_SERVER", "1");
        rsd.setProcessEnvironment(environment);
        rsd.start(RSD_PROGRAM, args);
        if (!rsd.waitForFinished(240000))
            return {};
        return {rsd.exitStatus() == QProcess::NormalExit ? rsd.exitCode() : -1, rsd.readAllStandardOutput().toStdString(),
                rsd.readAllStandardError().toStdString()};
    }
    // `tool` (found, or the test skipped) run in the test's folder.
    std::string Run(const char* program, const char* package, const QStringList& arguments)
    {
        const Tool tool = Find(program, package);
        if (!tool.missing.empty()) {
            skipped_ = tool.missing;
            return {};
        }
        const Ran ran = RunTool(tool.path, arguments, folder.path(), 300000);
        EXPECT_TRUE(ran.ok) << program << ": " << ran.output;
        return ran.output;
    }
    bool Skipped() const { return !skipped_.empty(); }
    std::string skipped_;

    score::Score ScoreIn(const std::string& name)
    {
        formats::FileSource in(Path(name));
        return formats::ReadMusicXml(in);
    }
};

// The command line that asks rsd export for what the options say.
std::vector<std::string> Flags(const formats::NotationOptions& o)
{
    std::vector<std::string> flags;
    if (o.beat != 0)
        flags.insert(flags.end(), {"--bpm", std::to_string(60000 / o.beat)});
    if (!(o.time == theory::TimeSignature{}))
        flags.insert(flags.end(), {"--time-signature", std::to_string(o.time.beats) + "/" + std::to_string(o.time.unit)});
    const char* const spelling[] = {"sharps", "flats", "auto"};
    flags.insert(flags.end(), {"--spelling", spelling[static_cast<int>(o.spelling)]});
    return flags;
}

TEST_F(ScoreFilesThroughRsd, PhrasesWithKnownScoresComeOutOfRsdExportAsWritten)
{
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        SCOPED_TRACE(c.name);
        TMidiArray m(nullptr);
        Fill(m, c.notes);
        // A file of its own each: the component asks before it replaces one.
        const std::string name = "case" + std::to_string(i);
        m.SaveToFile(Path(name + ".tnd"));
        std::vector<std::string> arguments{"export", name + ".tnd", "-o", name + ".ly"};
        const std::vector<std::string> flags = Flags(c.options);
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const Outcome o = Rsd(arguments);
        ASSERT_EQ(o.status, 0) << o.err;
        if (*c.music != '\0') {
            EXPECT_EQ(Music(Read(name + ".ly")), c.music);
        }
        char moved[128] = "";
        if (c.maxErrorMs > 0)
            std::snprintf(moved, sizeof moved, "rsd export: onsets moved by up to %.2f ms to the grid (a quarter note is %d ms)\n",
                          c.maxErrorMs, c.beat);
        EXPECT_EQ(o.err, moved);
    }
    for (std::size_t i = 0; i < IssueCases().size(); ++i) {
        const IssueCase& c = IssueCases()[i];
        SCOPED_TRACE(c.name);
        TMidiArray m(nullptr);
        Fill(m, c.notes);
        const std::string name = "issue" + std::to_string(i);
        m.SaveToFile(Path(name + ".tnd"));
        const std::vector<std::string> flags = Flags(c.options);
        for (const std::string& out : {name + ".ly", name + ".musicxml"}) {
            std::vector<std::string> arguments{"export", name + ".tnd", "-o", out};
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            ASSERT_EQ(Rsd(arguments).status, 0);
        }
        const std::string ly = Read(name + ".ly");
        for (const std::string& text : c.has)
            EXPECT_NE(ly.find(text), std::string::npos) << text << "\n" << ly;
        for (const std::string& text : c.hasNot)
            EXPECT_EQ(ly.find(text), std::string::npos) << text << "\n" << ly;
        const ReadScore read = ReadMusicXml(Read(name + ".musicxml"));
        EXPECT_EQ(read.error, "");
        if (c.dynamics >= 0) {
            EXPECT_EQ(static_cast<int32_t>(read.dynamics.size()), c.dynamics);
        }
    }
    // A row made at --octave 7 (C7 to B7) is written under an octave line,
    // not on ledger lines.
    ASSERT_EQ(Rsd({"row", "--from", "0 7 2 9 4 11 5 10 3 8 1 6", "--octave", "7", "-o", "high.tnd"}).status, 0);
    ASSERT_EQ(Rsd({"export", "high.tnd", "-o", "high.ly"}).status, 0);
    const std::string high = Read("high.ly");
    EXPECT_LT(high.find("\\ottava #"), high.find("c''''")) << high;
}

// The music of the first staff of our LilyPond, bar by bar, the last bar
// line left out.
std::vector<std::string> Bars(const std::string& ly)
{
    std::string music = Music(ly);
    if (const auto end = music.find(" \\bar \"|.\""); end != std::string::npos)
        music = music.substr(0, end) + " |";
    std::vector<std::string> bars;
    std::size_t from = 0;
    for (std::size_t at; (at = music.find(" |", from)) != std::string::npos; from = at + 3)
        bars.push_back(music.substr(from, at - from));
    return bars;
}

TEST_F(ScoreFilesThroughRsd, FilesOthersWroteComeOutWithTheScoresOfTheirSources)
{
    Write("eighths.ly", kEighths174);
    Write("figures.ly", kSextupletAndGrace);
    Write("jig.abc", kJig);
    Run("lilypond", "lilypond", {"-s", "-dno-print-pages", "eighths.ly", "figures.ly"});
    Run("abc2midi", "abcmidi", {"jig.abc", "-o", "jig.mid"});
    if (Skipped())
        GTEST_SKIP() << skipped_;
    // Read as scores (the file's own time), and as the phrase an import
    // takes, put on the grid in the file's tempo, metre and key.
    for (const bool phrase : {false, true}) {
        SCOPED_TRACE(phrase ? "the import's phrase" : "the file read as a score");
        const std::vector<std::string> asPhrase = phrase ? std::vector<std::string>{"--channel", "1"}
                                                         : std::vector<std::string>{};
        const auto exported = [&](const std::string& in, const std::string& out) {
            std::vector<std::string> arguments{"export", in, "-o", out};
            arguments.insert(arguments.end(), asPhrase.begin(), asPhrase.end());
            const Outcome o = Rsd(arguments);
            EXPECT_EQ(o.status, 0) << o.err;
            return Read(out);
        };
        // 64 bars of plain eighths at 174 a minute, to the last.
        const std::vector<std::string> eighths = Bars(exported("eighths.midi", "eighths.ly"));
        ASSERT_EQ(eighths.size(), 64u);
        for (std::size_t b = 1; b < eighths.size(); ++b)
            ASSERT_EQ(eighths[b], "c'8 d'8 e'8 f'8 g'8 a'8 b'8 c''8") << "bar " << b + 1;
        // The grace note a grace note, the sextuplet a sextuplet, and the
        // quarter after it on its beat.
        EXPECT_NE(exported("figures.midi", "figures.ly")
                      .find("\\acciaccatura { d'8 } e'4 \\tuplet 3/2 { c'16 d'16 e'16 f'16 g'16 a'16 } b'4 |"),
                  std::string::npos)
            << Read("figures.ly");
        // abc2midi's jig: in 6/8 and G, the dotted quarter at 100, on its
        // eighths, and no lead-in.
        const std::string jig = exported("jig.mid", "jig.ly");
        for (const char* text : {"\\time 6/8", "\\key g \\major", "\\tempo 4. = 100"})
            EXPECT_NE(jig.find(text), std::string::npos) << text << "\n" << jig;
        // (abc2midi's stress on each beat is an accent, left out here.)
        std::vector<std::string> bars = Bars(jig);
        ASSERT_GE(bars.size(), 32u);
        for (std::size_t at; (at = bars[1].find("->")) != std::string::npos;)
            bars[1].erase(at, 2);
        EXPECT_EQ(bars[1], "b'8 g'8 e'8 d'4 d'8");
        EXPECT_EQ(jig.find("r16"), std::string::npos);
        EXPECT_EQ(jig.find("\\tuplet"), std::string::npos);
    }
}

// What a score says of its frame, in one line each.
std::vector<std::string> Frame(const score::Score& s)
{
    std::vector<std::string> out{"pickup " + s.pickup.Text()};
    for (const score::MeterChange& m : s.meters)
        out.push_back(std::to_string(m.signature.beats) + "/" + std::to_string(m.signature.unit) + " at " +
                      m.at.Text());
    for (const score::KeyChange& k : s.keys)
        out.push_back("fifths " + std::to_string(k.fifths) + (k.minor ? " minor" : "") + " at " + k.at.Text());
    for (const score::Tempo& t : s.tempi) {
        char text[64];
        // A MIDI file's tempo is whole microseconds a quarter.
        std::snprintf(text, sizeof text, "%.6g a minute at %s", std::round(t.quartersPerMinute * 100) / 100,
                      t.at.Text().c_str());
        out.push_back(text);
    }
    return out;
}

TEST_F(ScoreFilesThroughRsd, OurMusicXmlOfLilyPondsMidiKeepsItsFrameAndOthersReadItWithoutAWarning)
{
    struct Piece {
        const char* name;
        const char* source;
        std::vector<std::string> frame;
        std::vector<std::string> parts;
    };
    const Piece pieces[] = {
        {"piano", kPiano,
         {"pickup 1/4", "3/4 at 0", "2/4 at 7/4", "fifths 2 at 0", "96 a minute at 0"}, {"flute", "cello"}},
        {"song", kSong, {"pickup 0", "4/4 at 0", "fifths 0 at 0", "80 a minute at 0", "120 a minute at 2"}, {""}},
        {"six", kSixEight,
         {"pickup 1/8", "6/8 at 0", "fifths 1 minor at 0", "90 a minute at 0", "135 a minute at 13/8"}, {""}},
    };
    QStringList sources{"-s", "-dno-print-pages"};
    for (const Piece& p : pieces) {
        Write(std::string(p.name) + ".ly", p.source);
        sources << QString(p.name) + ".ly";
    }
    Run("lilypond", "lilypond", sources);
    if (Skipped())
        GTEST_SKIP() << skipped_;
    std::string job = "[";
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        const std::string name = p.name;
        const Outcome o = Rsd({"export", name + ".midi", "-o", name + ".musicxml"});
        ASSERT_EQ(o.status, 0) << o.err;
        const score::Score ours = ScoreIn(name + ".musicxml");
        EXPECT_EQ(Frame(ours), p.frame);
        std::vector<std::string> parts;
        for (const score::Part& part : ours.parts)
            parts.push_back(part.name);
        EXPECT_EQ(parts, p.parts);
        job += std::string(job.size() > 1 ? "," : "") + "{\"in\":\"" + Path(name + ".musicxml") + "\",\"out\":\"" +
               Path(name + "-ms.musicxml") + "\"}";
        // musicxml2ly reads it without a warning.
        const std::string said = Run("musicxml2ly", "lilypond", {"-o", QString::fromStdString(name + "-x.ly"),
                                                                QString::fromStdString(name + ".musicxml")});
        EXPECT_EQ(said.find("arning"), std::string::npos) << said;
    }
    Write("job.json", job + "]");
    const std::string said = Run("mscore3", "musescore3", {"-j", QString::fromStdString(Path("job.json"))});
    if (Skipped())
        GTEST_SKIP() << skipped_;
    EXPECT_EQ(said.find("arning"), std::string::npos) << said;
    // And MuseScore, writing what it read, keeps the same frame.
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Frame(ScoreIn(std::string(p.name) + "-ms.musicxml")), p.frame);
    }
}

// Two pieces as MuseScore 3 holds them: a waltz in G with a pickup, a
// tempo change, a triplet, a grace note, a tie over the bar line and a
// dynamic; and a duet in 6/8, E minor, of a flute and a piano, the piano on
// two staves with two voices on the upper one and chords below.
std::string Waltz()
{
    const std::string tieStart = "<Spanner type=\"Tie\"><Tie></Tie><next><location><measures>1</measures>"
                                 "</location></next></Spanner>";
    const std::string tieEnd = "<Spanner type=\"Tie\"><prev><location><measures>-1</measures></location></prev>"
                               "</Spanner>";
    const std::string staff =
        "<Staff id=\"1\">"
        "<Measure len=\"1/4\"><voice><KeySig><accidental>1</accidental></KeySig><TimeSig><sigN>3</sigN><sigD>4</sigD>"
        "</TimeSig><Tempo><tempo>1.5</tempo><text><sym>metNoteQuarterUp</sym> = 90</text></Tempo>"
        "<Dynamic><subtype>p</subtype><velocity>49</velocity></Dynamic>" +
        MsChord("quarter", 62) + "</voice></Measure><Measure><voice>" + MsChord("eighth", 67) + MsChord("eighth", 69) +
        "<Tuplet><normalNotes>2</normalNotes><actualNotes>3</actualNotes><baseNote>eighth</baseNote></Tuplet>" +
        MsChord("eighth", 71) + MsChord("eighth", 72) + MsChord("eighth", 74) + "<endTuplet/>" +
        MsChord("quarter", 76, tieStart) +
        "</voice></Measure><Measure><voice><Tempo><tempo>2</tempo><text><sym>metNoteQuarterUp</sym> = 120</text>"
        "</Tempo>" +
        MsChord("quarter", 76, tieEnd) +
        "<Chord><acciaccatura/><durationType>eighth</durationType><Note><pitch>79</pitch></Note></Chord>" +
        MsChord("quarter", 78) + MsRest("quarter") + "</voice></Measure></Staff>";
    return MuseScoreFile({{"Flute", 73, 1}}, staff, "<metaTag name=\"workTitle\">Little Waltz</metaTag>");
}

std::string Duet()
{
    const std::string six = "<KeySig><accidental>1</accidental><mode>minor</mode></KeySig>"
                            "<TimeSig><sigN>6</sigN><sigD>8</sigD></TimeSig>";
    const auto dotted = [](const char* type, int pitch) {
        return "<Chord><dots>1</dots><durationType>" + std::string(type) + "</durationType><Note><pitch>" +
               std::to_string(pitch) + "</pitch></Note></Chord>";
    };
    const std::string chord = "<Chord><dots>1</dots><durationType>half</durationType><Note><pitch>40</pitch></Note>"
                              "<Note><pitch>47</pitch></Note></Chord>";
    std::string flute = "<Staff id=\"1\"><Measure><voice>" + six +
                        "<Tempo><tempo>1.5</tempo><text><sym>metNoteQuarterUp</sym><sym>space</sym>"
                        "<sym>metAugmentationDot</sym> = 60</text></Tempo>" +
                        MsChord("eighth", 76) + MsChord("eighth", 78) + MsChord("eighth", 79) + dotted("quarter", 81) +
                        "</voice></Measure><Measure><voice>" + dotted("half", 83) + "</voice></Measure></Staff>";
    std::string upper = "<Staff id=\"2\"><Measure><voice>" + six + dotted("quarter", 67) + dotted("quarter", 66) +
                        "</voice><voice>" + dotted("half", 59) + "</voice></Measure><Measure><voice>" +
                        dotted("half", 64) + "</voice></Measure></Staff>";
    std::string lower = "<Staff id=\"3\"><Measure><voice>" + six + chord + "</voice></Measure><Measure><voice>" +
                        chord + "</voice></Measure></Staff>";
    return MuseScoreFile({{"Flute", 73, 1}, {"Piano", 0, 2}}, flute + upper + lower);
}

TEST_F(ScoreFilesThroughRsd, ScoresWrittenInMuseScoreComeBackAsTheyWere)
{
    const std::pair<const char*, std::string> pieces[] = {{"waltz", Waltz()}, {"duet", Duet()}};
    std::string first = "[", second = "[";
    for (const auto& [name, text] : pieces) {
        const std::string n = name;
        Write(n + ".mscx", text);
        first += std::string(first.size() > 1 ? "," : "") + "{\"in\":\"" + Path(n + ".mscx") + "\",\"out\":\"" +
                 Path(n + ".musicxml") + "\"}";
        second += std::string(second.size() > 1 ? "," : "") + "{\"in\":\"" + Path(n + "-ours.musicxml") +
                  "\",\"out\":\"" + Path(n + "-back.musicxml") + "\"}";
    }
    // The waltz compressed too, as MuseScore writes an .mxl.
    first += ",{\"in\":\"" + Path("waltz.mscx") + "\",\"out\":\"" + Path("waltz.mxl") + "\"}";
    Write("first.json", first + "]");
    Write("second.json", second + "]");
    Run("mscore3", "musescore3", {"-j", QString::fromStdString(Path("first.json"))});
    if (Skipped())
        GTEST_SKIP() << skipped_;
    for (const auto& [name, text] : pieces) {
        const std::string n = name;
        const Outcome o = Rsd({"export", n + ".musicxml", "-o", n + "-ours.musicxml"});
        ASSERT_EQ(o.status, 0) << o.err;
    }
    if (formats::ReadsCompressedMusicXml()) {
        ASSERT_EQ(Rsd({"export", "waltz.mxl", "-o", "waltz-mxl.musicxml"}).status, 0);
        EXPECT_EQ(Read("waltz-mxl.musicxml"), Read("waltz-ours.musicxml")) << "the .mxl holds the same score";
    }
    Run("mscore3", "musescore3", {"-j", QString::fromStdString(Path("second.json"))});
    for (const auto& [name, text] : pieces) {
        SCOPED_TRACE(name);
        const std::string n = name;
        const XmlScore theirs = ReadXml(Read(n + ".musicxml"));
        const XmlScore back = ReadXml(Read(n + "-back.musicxml"));
        ASSERT_EQ(theirs.error, "");
        ASSERT_EQ(back.error, "");
        ASSERT_EQ(theirs.parts.size(), std::string(name) == "waltz" ? 1u : 2u);
        EXPECT_EQ(back.parts, theirs.parts);
        EXPECT_EQ(back.measures, theirs.measures);
        for (int32_t part = 0; part < static_cast<int32_t>(theirs.parts.size()); ++part) {
            SCOPED_TRACE("part " + std::to_string(part + 1));
            EXPECT_GE(SoundsOf(theirs, part).size(), 5u);
            ExpectSameSounds(SoundsOf(back, part), SoundsOf(theirs, part));
            for (const char* mark : {"fifths", "tempo", "sound", "6/8", "3/4"})
                EXPECT_EQ(back.Marks(mark, part), theirs.Marks(mark, part)) << mark;
        }
        const auto shown = [](const XmlScore& x) {
            std::vector<std::string> out;
            for (const XmlNote& n : x.notes) {
                if (n.tupletStart)
                    out.push_back(std::to_string(n.actual) + ":" + std::to_string(n.normal) + " at " + Number(n.onset));
                if (n.tieStart)
                    out.push_back("tie " + std::to_string(n.key) + " at " + Number(n.onset));
                if (n.grace)
                    out.push_back("grace " + std::to_string(n.key));
            }
            return out;
        };
        EXPECT_EQ(shown(back), shown(theirs));
        if (std::string(name) == "waltz") {
            EXPECT_EQ(shown(theirs).size(), 3u) << "a triplet, a tie and a grace note";
        }
    }
}

} // namespace
