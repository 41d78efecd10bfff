// Scores of phrases: the layout (grid, bars, ties, spelling, clefs,
// dynamics) in a table of phrases with known scores, and our files opened
// by real readers: MuseScore 3 and LilyPond, with musicxml2ly between them.

#include "Fixtures.h"
#include "NotationReading.h"

#include "formats/Notation.h"
#include "platform/FileIO.h"

// After the headers above: Qt's keyword macros ("slots") would reach them.
#include "ExternalTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace testing_support;

namespace {

struct Note {
    int32_t pitch, duration, velocity;
};

void Fill(TMidiArray& m, const std::vector<Note>& notes)
{
    if (notes.size() == 1)
        m.Clear();
    else
        m.SetHigh(static_cast<int32_t>(notes.size()) - 1);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto k = static_cast<int32_t>(i);
        m.Pitches[k] = notes[i].pitch;
        m.Durations[k] = notes[i].duration;
        m.Velocities[k] = notes[i].velocity;
    }
}

// Pitches (component convention: MIDI note + 1) of equal length and loudness.
std::vector<Note> Line(const std::vector<int32_t>& pitches, int32_t duration, int32_t velocity = 80)
{
    std::vector<Note> out;
    for (const int32_t p : pitches)
        out.push_back({p, duration, velocity});
    return out;
}

std::vector<Note> Demo()
{
    std::vector<Note> out;
    for (int32_t p = 40; p <= 90; ++p)
        out.push_back({p, 10 * p - 250, p + 35});
    return out;
}

// The music of a LilyPond score: its lines between \tempo (or \time) and
// the staff's end, joined, without the layout commands.
std::string Music(const std::string& ly)
{
    std::string out;
    std::size_t at = 0;
    while ((at = ly.find('\n', at)) != std::string::npos) {
        const std::size_t end = ly.find('\n', at + 1);
        std::string line = ly.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first);
        if (line[0] == '\\' && line.rfind("\\tuplet", 0) != 0 && line.rfind("\\acciaccatura", 0) != 0)
            continue;
        if (line.find('|') == std::string::npos && line.find("\\bar") == std::string::npos)
            continue;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += (out.empty() ? "" : " ") + line;
    }
    return out;
}

formats::NotationOptions At(int32_t beat, formats::SpellingRule spelling = formats::SpellingRule::Sharps,
                           theory::TimeSignature time = {})
{
    formats::NotationOptions o;
    o.beat = beat;
    o.spelling = spelling;
    o.time = time;
    return o;
}

struct Case {
    const char* name;
    std::vector<Note> notes;
    formats::NotationOptions options;
    int32_t beat;      // chosen
    int64_t bars;
    double maxErrorMs;
    const char* music; // the LilyPond staff, bar by bar ("" to skip)
};

const std::vector<Case>& Cases()
{
    using R = formats::SpellingRule;
    static const std::vector<Case> cases = {
        {"a row of 500 ms notes: twelve quarters at 120 bpm in three bars",
         Line({61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72}, 500), {}, 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 fis'4 g'4 | gis'4 a'4 ais'4 b'4 \\bar \"|.\""},
        {"the demo phrase, 150 to 650 ms, on a grand staff", Demo(), {}, 500, 11, 40, ""},
        {"rests are rests", {{61, 500, 80}, {0, 500, 0}, {65, 250, 80}, {0, 250, 0}, {68, 500, 80}}, At(500), 500,
         1, 0, "c'4\\mf r4 e'8 r8 g'4 \\bar \"|.\""},
        {"a triplet figure, then a quarter",
         {{61, 167, 80}, {63, 167, 80}, {65, 166, 80}, {66, 500, 80}, {68, 1000, 80}}, At(500), 500, 1, 2.0 / 3,
         "\\tuplet 3/2 { c'8\\mf d'8 e'8 } f'4 g'2 \\bar \"|.\""},
        {"notes crossing bar lines are tied", Line({61, 63, 65}, 1500), At(500), 500, 3, 0,
         "c'2.\\mf d'4~ | d'2 e'2~ | e'4 r4 r2 \\bar \"|.\""},
        {"sixteenths fill a beat, rests the bar", Line({61, 63, 65, 66}, 125), At(500), 500, 1, 0,
         "c'16\\mf d'16 e'16 f'16 r4 r2 \\bar \"|.\""},
        {"in 3/4", Line({61, 63, 65, 66}, 500), At(500, R::Sharps, {3, 4}), 500, 2, 0,
         "c'4\\mf d'4 e'4 | f'4 r2 \\bar \"|.\""},
        {"a chromatic line up and down, with sharps",
         Line({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::Sharps), 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 e'4 dis'4 | d'4 cis'4 c'4 r4 \\bar \"|.\""},
        {"a chromatic line up and down, with flats",
         Line({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::Flats), 500, 3, 0,
         "c'4\\mf des'4 d'4 es'4 | e'4 f'4 e'4 es'4 | d'4 des'4 c'4 r4 \\bar \"|.\""},
        {"a chromatic line up and down, spelled by direction",
         Line({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::ByDirection), 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 e'4 es'4 | d'4 des'4 c'4 r4 \\bar \"|.\""},
        {"onsets off the grid move to it", Line({61, 63, 65, 66}, 510), At(500), 500, 1, 30,
         "c'4\\mf d'4 e'4 f'4 \\bar \"|.\""},
        {"notes too short for the grid are grace notes of the note they lead into",
         {{61, 10, 80}, {63, 10, 80}, {65, 980, 80}}, At(500), 500, 1, 20,
         "\\acciaccatura { c'16 d'16 } e'2\\mf r2 \\bar \"|.\""},
    };
    return cases;
}

std::unique_ptr<TMidiArray> PhraseOf(const std::vector<Note>& notes)
{
    auto m = std::make_unique<TMidiArray>(nullptr);
    Fill(*m, notes);
    return m;
}

TEST(Notation, PhrasesWithKnownScores)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TMidiArray m(nullptr);
        Fill(m, c.notes);
        const std::string ly = m.LilyPondText(c.options);
        const formats::NotationSummary summary = formats::LayOutNotation(phrase::ViewOf(m), c.options);
        if (c.beat != 0) {
            EXPECT_EQ(summary.beat, c.beat);
        }
        if (c.bars != 0) {
            EXPECT_EQ(summary.bars, c.bars);
        }
        EXPECT_NEAR(summary.maxErrorMs, c.maxErrorMs, 1e-9);
        if (*c.music != '\0') {
            EXPECT_EQ(Music(ly), c.music) << ly;
        }

        // The MusicXML strikes every note of the phrase, in order, where the
        // grid put it: no further from its onset than the error said.
        const ReadScore read = ReadMusicXml(m.MusicXmlText(c.options));
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.measures, summary.bars);
        std::vector<int32_t> pitches, struck;
        std::vector<double> onsets;
        int64_t t = 0;
        for (const Note& n : c.notes) {
            if (n.pitch > 0) {
                pitches.push_back(n.pitch - 1);
                onsets.push_back(static_cast<double>(t));
            }
            t += std::max(n.duration, 5);
        }
        for (const StruckNote& s : read.notes)
            struck.push_back(s.note);
        EXPECT_EQ(struck, pitches);
        for (std::size_t i = 0; i < std::min(onsets.size(), read.notes.size()); ++i)
            EXPECT_LE(std::abs(read.notes[i].onset * summary.beat - onsets[i]), summary.maxErrorMs + 1e-6)
                << "note " << i;
    }
}

TEST(Notation, DemoPhraseIsAGrandStaffWithEveryNote)
{
    const auto m = PhraseOf(Demo());
    const ReadScore read = ReadMusicXml(m->MusicXmlText());
    EXPECT_EQ(read.clefs, (std::vector<std::string>{"G", "F"}));
    ASSERT_EQ(read.notes.size(), 51u);
    // D#2 (pitch 40) up to F6, each once.
    EXPECT_EQ(read.notes.front().note, 39);
    EXPECT_EQ(read.notes.back().note, 89);
}

TEST(Notation, ClefFollowsTheRange)
{
    struct ClefCase {
        const char* name;
        std::vector<int32_t> pitches;
        std::vector<std::string> clefs;
    };
    const ClefCase cases[] = {
        {"middle C and up: treble", {61, 73, 85}, {"G"}},
        {"down to A3: still treble", {58, 73}, {"G"}},
        {"below middle C: bass", {37, 49, 60}, {"F"}},
        {"up to E4: still bass", {37, 65}, {"F"}},
        {"both sides: a grand staff", {37, 85}, {"G", "F"}},
        {"only rests: treble", {0, 0}, {"G"}},
    };
    for (const ClefCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = PhraseOf(Line(c.pitches, 500));
        EXPECT_EQ(ReadMusicXml(m->MusicXmlText()).clefs, c.clefs);
    }
}

TEST(Notation, GrandStaffSplitsAtMiddleC)
{
    const auto m = PhraseOf(Line({37, 61, 60, 85}, 500));
    const std::string ly = m->LilyPondText(At(500));
    EXPECT_NE(ly.find("\\new PianoStaff"), std::string::npos);
    // Treble staff first: C4 and C6, rests where the bass plays.
    EXPECT_EQ(Music(ly), "r4 c'4 r4 c'''4 \\bar \"|.\" c,4\\mf r4 b4 r4 \\bar \"|.\"");
}

TEST(Notation, AccidentalsOncePerBarWithCautionaryNaturals)
{
    // C C# D D# | D C C# D: in the second bar D and C were last altered,
    // so each shows a cautionary natural; C# is then altered again.
    const auto m = PhraseOf(Line({61, 62, 63, 64, 63, 61, 62, 63}, 500));
    const ReadScore read = ReadMusicXml(m->MusicXmlText(At(500)));
    std::vector<std::string> shown;
    for (const StruckNote& s : read.notes)
        shown.push_back(s.accidental);
    EXPECT_EQ(shown, (std::vector<std::string>{"", "sharp", "", "sharp", "(natural)", "(natural)", "sharp", ""}));
}

TEST(Notation, TiedNoteCarriesItsAccidentalIntoTheNextBar)
{
    // F#4 over the bar line, then F#4 again: shown at its start and again
    // when next struck, not at the tie.
    const auto m = PhraseOf({{61, 1500, 80}, {67, 1000, 80}, {67, 500, 80}});
    const ReadScore read = ReadMusicXml(m->MusicXmlText(At(500)));
    ASSERT_EQ(read.notes.size(), 3u);
    EXPECT_EQ(read.notes[1].accidental, "sharp");
    EXPECT_EQ(read.notes[2].accidental, "sharp");
}

TEST(Notation, DynamicsWhereTheVelocityChangesBand)
{
    struct DynamicsCase {
        const char* name;
        std::vector<int32_t> velocities;
        std::vector<std::string> marks;
    };
    const DynamicsCase cases[] = {
        {"each of the table's marks, mf between mp and f",
         {25, 37, 49, 60, 70, 80, 90, 103, 115, 127},
         {"pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "ffff"}},
        {"one mark while the band holds", {80, 82, 78, 84}, {"mf"}},
        {"halfway goes to the louder", {84, 84, 85, 85, 75, 75, 74, 74}, {"mf", "f", "mf", "mp"}},
        {"a single louder note is an accent, no mark", {80, 105, 80, 80}, {"mf"}},
        {"velocities outside 1..127 are held to it", {0, 200}, {"pppp", "ffff"}},
    };
    for (const DynamicsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Note> notes;
        for (const int32_t v : c.velocities)
            notes.push_back({61, 500, v});
        const auto m = PhraseOf(notes);
        EXPECT_EQ(ReadMusicXml(m->MusicXmlText(At(500))).dynamics, c.marks);
    }
}

// The issue's phrases, written as a musician writes them: what each score
// must hold, and what it must not.
TEST(Notation, PhrasesAsAMusicianWritesThem)
{
    using R = formats::SpellingRule;
    std::vector<Note> accents;
    for (int32_t i = 0; i < 16; ++i)
        accents.push_back({61 + i % 5, 250, i % 4 == 0 ? 105 : i % 2 == 0 ? 95 : 80});
    std::vector<Note> jig;
    for (int32_t i = 0; i < 12; ++i)
        jig.push_back({68 + (i * 5) % 12, i % 2 == 0 ? 400 : 200, 80});
    struct IssueCase {
        const char* name;
        std::vector<Note> notes;
        formats::NotationOptions options;
        std::vector<std::string> has, hasNot; // in the LilyPond text
        int32_t dynamics;                     // marks in the MusicXML; -1 to skip
    };
    const IssueCase cases[] = {
        {"a row at octave 7: under an octave line, not on ledger lines",
         Line({97, 104, 99, 106, 101, 108, 98, 103, 100, 107, 102, 105}, 500), At(500), {"\\ottava #"}, {}, 1},
        {"accents at 105/95/80: one dynamic, accents on the louder notes", accents, At(500), {"->"}, {}, 1},
        {"6/8: the tempo on the dotted quarter, no half note across the beat", jig, At(400, R::Sharps, {6, 8}),
         {"\\time 6/8", "\\tempo 4. = 100"}, {"\\tempo 4 =", "2 ", "2~"}, 1},
        {"by direction: D flat then E flat, never D flat then D sharp", Line({63, 62, 64, 63}, 500),
         At(500, R::ByDirection), {"des'4 es'4"}, {"dis'"}, 1},
        {"flats when asked", Line({62, 64, 67}, 500), At(500, R::Flats), {"des'4\\mf es'4 ges'4"}, {"is'"}, 1},
        {"the demo phrase: a grand staff, a dynamic where the level holds", Demo(), {}, {"\\new PianoStaff"}, {},
         -1},
    };
    for (const IssueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = PhraseOf(c.notes);
        const std::string ly = m->LilyPondText(c.options);
        for (const std::string& text : c.has)
            EXPECT_NE(ly.find(text), std::string::npos) << text << "\n" << ly;
        for (const std::string& text : c.hasNot)
            EXPECT_EQ(ly.find(text), std::string::npos) << text << "\n" << ly;
        const ReadScore read = ReadMusicXml(m->MusicXmlText(c.options));
        EXPECT_EQ(read.error, "");
        if (c.dynamics >= 0) {
            EXPECT_EQ(static_cast<int32_t>(read.dynamics.size()), c.dynamics);
        }
    }
    // The demo's velocities climb a step a note: a mark for each level it
    // reaches, not one a note.
    EXPECT_LE(ReadMusicXml(PhraseOf(Demo())->MusicXmlText()).dynamics.size(), 6u);
}

TEST(Notation, TitlesAreEscaped)
{
    const auto m = PhraseOf(Line({61}, 500));
    formats::NotationOptions o;
    o.title = "Row <1> & \"2\" \\ end";
    const ReadScore read = ReadMusicXml(m->MusicXmlText(o));
    EXPECT_EQ(read.error, "");
    EXPECT_NE(m->MusicXmlText(o).find("Row &lt;1&gt; &amp; &quot;2&quot; \\ end"), std::string::npos);
    EXPECT_NE(m->LilyPondText(o).find("title = \"Row <1> & \\\"2\\\" \\\\ end\""), std::string::npos);
}

TEST(Notation, RefusalsWriteNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string name = folder.path().toStdString() + "/score.musicxml";
    // A few bytes of phrase asking for weeks of music.
    const auto weeks = PhraseOf({{61, INT32_MAX, 80}, {61, INT32_MAX, 80}});
    EXPECT_THROW(weeks->SaveToMusicXmlFile(name), platform::EFileFormatError);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(name)));
    // Or gigabytes of text: whole notes tied across 64/1.
    const auto wide = PhraseOf(std::vector<Note>(400, Note{61, 150'000'000, 80}));
    formats::NotationOptions sixtyFour;
    sixtyFour.time = {64, 1};
    EXPECT_THROW(wide->SaveToMusicXmlFile(name, sixtyFour), platform::EFileFormatError);
    EXPECT_THROW(wide->MusicXmlText(sixtyFour), platform::EFileFormatError);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(name)));
    const auto row = PhraseOf(Line({61, 62}, 500));
    EXPECT_THROW(row->SaveToLilyPondFile(name, At(theory::kMaxBeat + 1)), std::invalid_argument);
    EXPECT_THROW(row->MusicXmlText(At(500, formats::SpellingRule::Sharps, {3, 5})), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(name)));

    // And a save that works replaces the file whole.
    row->SaveToMusicXmlFile(name, At(500));
    const std::vector<unsigned char> saved = platform::FileReader(name).ReadAll();
    EXPECT_EQ(std::string(saved.begin(), saved.end()), row->MusicXmlText(At(500)));
}

// ---- Real readers

void WriteText(const QString& path, const std::string& text)
{
    platform::WriteFile(path.toStdString(), text.data(), text.size());
}

// The cases the readers open: all of the table.
class RealReaders : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;

    QString Path(const std::string& name) const { return folder.path() + "/" + QString::fromStdString(name); }

    static std::string FileName(std::size_t i) { return "case" + std::to_string(i); }

    // Each sounded note, in order, where the score strikes it (quarters).
    void ExpectSameNotes(const std::vector<StruckNote>& written, const std::vector<StruckNote>& heard)
    {
        ASSERT_EQ(heard.size(), written.size());
        // Grace notes take their time from the notes around them as each
        // player likes (before the first beat, from the note itself): with
        // them, the pitches in order.
        const bool graces =
            std::any_of(written.begin(), written.end(), [](const StruckNote& n) { return n.grace; });
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE("note " + std::to_string(i));
            EXPECT_EQ(heard[i].note, written[i].note);
            // 1/24 of a quarter is the finest step of the grid.
            if (!graces) {
                EXPECT_NEAR(heard[i].onset, written[i].onset, 0.01);
            }
        }
    }
};

TEST_F(RealReaders, MuseScoreSoundsThePitchesOnOurGrid)
{
    const Tool musescore = Find("mscore3", "musescore3");
    if (!musescore.missing.empty())
        GTEST_SKIP() << musescore.missing;
    ASSERT_TRUE(folder.isValid());
    // One start of MuseScore converts them all.
    std::string job = "[";
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const auto m = PhraseOf(Cases()[i].notes);
        WriteText(Path(FileName(i) + ".musicxml"), m->MusicXmlText(Cases()[i].options));
        job += std::string(i ? "," : "") + "{\"in\":\"" + Path(FileName(i) + ".musicxml").toStdString() +
               "\",\"out\":\"" + Path(FileName(i) + ".mid").toStdString() + "\"}";
    }
    WriteText(Path("job.json"), job + "]");
    const Ran ran = RunTool(musescore.path, {"-j", Path("job.json")}, folder.path());
    ASSERT_TRUE(ran.ok) << ran.output;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        SCOPED_TRACE(c.name);
        const auto m = PhraseOf(c.notes);
        const int32_t beat = formats::LayOutNotation(phrase::ViewOf(*m), c.options).beat;
        TMidiArray heard(nullptr);
        heard.LoadFromMidiFile(Path(FileName(i) + ".mid").toStdString());
        ExpectSameNotes(ReadMusicXml(m->MusicXmlText(c.options)).notes, SoundedNotes(heard, beat));
    }
}

TEST_F(RealReaders, LilyPondEngravesWithoutWarningAndPlaysTheSameNotes)
{
    const Tool lilypond = Find("lilypond", "lilypond");
    if (!lilypond.missing.empty())
        GTEST_SKIP() << lilypond.missing;
    ASSERT_TRUE(folder.isValid());
    // Run in the folder, each score's files beside it; no pages, only MIDI.
    QStringList arguments{"-dno-point-and-click", "-dno-print-pages"};
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const auto m = PhraseOf(Cases()[i].notes);
        std::string ly = m->LilyPondText(Cases()[i].options);
        // MIDI beside the layout, for hearing what it engraved.
        const auto layout = ly.rfind("\\layout { }");
        ASSERT_NE(layout, std::string::npos);
        // One channel for both staves of a grand staff, as one line.
        ly.insert(layout, "\\midi { \\context { \\Score midiChannelMapping = #'instrument } }\n  ");
        WriteText(Path(FileName(i) + ".ly"), ly);
        arguments << Path(FileName(i) + ".ly");
    }
    const Ran ran = RunTool(lilypond.path, arguments, folder.path());
    ASSERT_TRUE(ran.ok) << ran.output;
    EXPECT_EQ(ran.output.find("warning"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("error"), std::string::npos) << ran.output;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        SCOPED_TRACE(c.name);
        const auto m = PhraseOf(c.notes);
        // LilyPond's MIDI takes the metronome mark, a whole number a minute.
        const int32_t beat = formats::LayOutNotation(phrase::ViewOf(*m), c.options).beat;
        const double heardBeat = 60000.0 / std::round(60000.0 / beat);
        TMidiArray heard(nullptr);
        heard.LoadFromMidiFile(Path(FileName(i) + ".midi").toStdString());
        ExpectSameNotes(ReadMusicXml(m->MusicXmlText(c.options)).notes, SoundedNotes(heard, heardBeat));
    }
}

TEST_F(RealReaders, Musicxml2lyConvertsOurMusicXmlWithoutWarning)
{
    const Tool musicxml2ly = Find("musicxml2ly", "lilypond");
    const Tool lilypond = Find("lilypond", "lilypond");
    if (!musicxml2ly.missing.empty())
        GTEST_SKIP() << musicxml2ly.missing;
    ASSERT_TRUE(folder.isValid());
    QStringList compile{"-dno-point-and-click", "-dno-print-pages"};
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        SCOPED_TRACE(Cases()[i].name);
        const auto m = PhraseOf(Cases()[i].notes);
        WriteText(Path(FileName(i) + ".musicxml"), m->MusicXmlText(Cases()[i].options));
        const Ran converted = RunTool(musicxml2ly.path,
                                      {"-o", Path(FileName(i) + "-x.ly"), Path(FileName(i) + ".musicxml")},
                                      folder.path());
        ASSERT_TRUE(converted.ok) << converted.output;
        EXPECT_EQ(converted.output.find("arning"), std::string::npos) << converted.output;
        compile << Path(FileName(i) + "-x.ly");
    }
    const Ran ran = RunTool(lilypond.path, compile, folder.path());
    EXPECT_TRUE(ran.ok) << ran.output;
    EXPECT_EQ(ran.output.find("error"), std::string::npos) << ran.output;
}

} // namespace
