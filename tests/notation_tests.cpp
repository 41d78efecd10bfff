// Scores of phrases: the layout (grid, bars, ties, spelling, clefs,
// dynamics) in a table of phrases with known scores, and our files opened
// by real readers: MuseScore 3 and LilyPond, with musicxml2ly between them.

#include "Fixtures.h"
#include "NotationCases.h"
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
        const auto m = PhraseOf(NoteLine(c.pitches, 500));
        EXPECT_EQ(ReadMusicXml(m->MusicXmlText()).clefs, c.clefs);
    }
}

TEST(Notation, GrandStaffSplitsAtMiddleC)
{
    const auto m = PhraseOf(NoteLine({37, 61, 60, 85}, 500));
    const std::string ly = m->LilyPondText(At(500));
    EXPECT_NE(ly.find("\\new PianoStaff"), std::string::npos);
    // Treble staff first: C4 and C6, rests where the bass plays.
    EXPECT_EQ(Music(ly), "r4 c'4 r4 c'''4 \\bar \"|.\" c,4\\mf r4 b4 r4 \\bar \"|.\"");
}

TEST(Notation, AccidentalsOncePerBarWithCautionaryNaturals)
{
    // C C# D D# | D C C# D: in the second bar D and C were last altered,
    // so each shows a cautionary natural; C# is then altered again.
    const auto m = PhraseOf(NoteLine({61, 62, 63, 64, 63, 61, 62, 63}, 500));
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
    for (const IssueCase& c : IssueCases()) {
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
    const auto m = PhraseOf(NoteLine({61}, 500));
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
    const auto row = PhraseOf(NoteLine({61, 62}, 500));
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
