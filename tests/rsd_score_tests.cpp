// rsd on scores, as a user runs it: every command that reads a phrase reads
// a MusicXML score (or a MIDI file's parts) too; show lists the parts, the
// commands that take one line take the voice chosen and say what they left
// out, and play and render sound every part together. Against the
// component called directly.

#include "Fixtures.h"
#include "SmfBytes.h"

#include "devices/SynthRender.h"
#include "formats/Files.h"
#include "formats/MusicXmlRead.h"
#include "formats/ScoreChoice.h"
#include "phrase/PhraseScore.h"
#include "phrase/PlaybackRecording.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <sstream>
#include <tuple>

using namespace testing_support;

namespace {

// Runs the rsd program as a child process and checks its exit status, its output streams and the
// files it writes. The fixture gives each test a fresh temporary folder that already holds
// duo.musicxml; a test writes what further input it needs there, calls Run with a command line,
// and reads results back by name from the same folder. What it expects is either literal text or a
// result computed in this process by calling the library on the same file. An Outcome keeps status
// -1 when rsd did not start, did not finish in time or crashed, so it matches neither success nor
// a refusal.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A flute over a piano, with a title and a composer: 3/4 in D major at 90,
// then 2/4 and 60 from bar 3; the piano's voice 1 in chords, and a second
// voice in bar 2.
const char* kDuo = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <work><work-title>Duo</work-title></work>
  <identification><creator type="composer">A. Composer</creator></identification>
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name>
      <score-instrument id="P1-I1"><instrument-name>Flute</instrument-name></score-instrument>
      <midi-instrument id="P1-I1"><midi-channel>1</midi-channel><midi-program>74</midi-program></midi-instrument>
    </score-part>
    <score-part id="P2"><part-name>Piano</part-name>
      <score-instrument id="P2-I1"><instrument-name>Piano</instrument-name></score-instrument>
      <midi-instrument id="P2-I1"><midi-channel>2</midi-channel><midi-program>1</midi-program></midi-instrument>
    </score-part>
  </part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>2</divisions><key><fifths>2</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <sound tempo="90"/>
      <note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>
      <note><pitch><step>A</step><octave>5</octave></pitch><duration>2</duration><type>quarter</type></note>
    </measure>
    <measure number="2">
      <note><pitch><step>B</step><octave>5</octave></pitch><duration>6</duration><type>half</type><dot/></note>
    </measure>
    <measure number="3">
      <attributes><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <sound tempo="60"/>
      <note><pitch><step>A</step><octave>5</octave></pitch><duration>4</duration><type>half</type></note>
    </measure>
  </part>
  <part id="P2">
    <measure number="1">
      <attributes><divisions>2</divisions><key><fifths>2</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>D</step><octave>3</octave></pitch><duration>6</duration><type>half</type><dot/></note>
      <note><chord/><pitch><step>A</step><octave>3</octave></pitch><duration>6</duration><type>half</type><dot/></note>
    </measure>
    <measure number="2">
      <note><pitch><step>G</step><octave>3</octave></pitch><duration>6</duration><voice>1</voice><type>half</type><dot/></note>
      <backup><duration>6</duration></backup>
      <note><pitch><step>B</step><octave>2</octave></pitch><duration>2</duration><voice>2</voice><type>quarter</type></note>
      <note><pitch><step>C</step><alter>1</alter><octave>3</octave></pitch><duration>4</duration><voice>2</voice><type>half</type></note>
    </measure>
    <measure number="3">
      <note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>half</type>
        <lyric><text>fin</text></lyric></note>
    </measure>
  </part>
</score-partwise>
)";

class RsdScores : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc, so argc is declared before app: members are
    // built in order of declaration and destroyed in reverse, and the count outlives the
    // application object.
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    // Google Test builds a new fixture for each test and QTemporaryDir removes its folder when
    // destroyed, so files such as duo.wav or line.tnd do not carry over from one test to another.
    QTemporaryDir folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        Write("duo.musicxml", kDuo);
    }
    std::string Path(const std::string& name) const { return folder.path().toStdString() + "/" + name; }
    // Replaces a file of that name if there is one. The ASSERT needs a function returning void,
    // and on failure it leaves this function alone: the test is marked failed but its body runs on
    // after the call.
    void Write(const std::string& name, const std::string& bytes)
    {
        QFile file(QString::fromStdString(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // A file that cannot be opened gives a marker text instead of an empty string, so a missing
    // output differs from an empty one and shows up as a mismatch when it is compared with the
    // expected bytes.
    std::string Bytes(const std::string& name) const
    {
        QFile file(QString::fromStdString(Path(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(no file " + name + ")";
    }
    // Starts rsd in the test's folder, so arguments can name files without a path, feeds it the
    // input and waits for its end. It allows 10 seconds to start and 4 minutes to finish; past
    // either, the default Outcome comes back with empty texts, and destroying the QProcess kills a
    // child still running.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& input = {})
    {
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        QProcess rsd;
        rsd.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the JACK client library from starting a sound server when rsd is run. It is set on
        // a copy of the environment and has to be handed over before start; this process's own
        // environment stays as it is.
        environment.insert("JACK_NO_START_SERVER", "1");
        rsd.setProcessEnvironment(environment);
        rsd.start(RSD_PROGRAM, args);
        if (!rsd.waitForStarted(10000))
            return {};
        rsd.write(input.data(), static_cast<qint64>(input.size()));
        // Closes the pipe once the bytes written above are through. Without it a command reading
        // "-" would wait for more input until the time limit; with no input given, rsd meets the
        // end of its input at once.
        rsd.closeWriteChannel();
        if (!rsd.waitForFinished(240000))
            return {};
        // exitCode means something only after a normal exit, so a crash is reported as -1, but
        // with whatever rsd had printed by then.
        return {rsd.exitStatus() == QProcess::NormalExit ? rsd.exitCode() : -1, rsd.readAllStandardOutput().toStdString(),
                rsd.readAllStandardError().toStdString()};
    }
    score::Score Duo()
    {
        formats::FileSource in(Path("duo.musicxml"));
        return formats::ReadMusicXml(in);
    }
};

// Blank lines inside the text are kept and count as lines, while the newline that ends the text
// adds none. So back() is the last line printed, and fixed indexes into a listing hold.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(RsdScores, ShowListsEveryPartThenTheTableOfTheLineTaken)
{
    const Outcome o = Run({"show", "duo.musicxml"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = LinesOf(o.out);
    ASSERT_GE(lines.size(), 10u) << o.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10),
              (std::vector<std::string>{
                  "title     \"Duo\" by A. Composer",
                  "bars      3",
                  "metre     3/4; 2/4 from bar 3",
                  "key       D major",
                  "tempo     90 quarter notes a minute; 60 from bar 3",
                  "part  program  channel  staves  voices    notes  name",
                  "   1       73        1       1       1        6  Flute",
                  "   2        0        2       1       2        6  Piano",
                  "",
                  "part 1, voice 1:",
              }));
    // The table of today, of the line the flute sounds: a quarter 667 ms.
    EXPECT_EQ(lines[10], "index   start (s)  note     pitch  duration velocity");
    // The number after the name is the MIDI key, and the pitch column is one more than it: F#5 is
    // key 78, pitch 79. The quarter lasts 60000 / 90 = 666.67 ms, shown as 667.
    EXPECT_EQ(lines[11], "    0       0.000  F#5   78    79       667       80");
    // Six quarters at 90 take 4 s and bar 3's two quarters at 60 take 2 s, so the total is right
    // only if the tempo change is followed.
    EXPECT_EQ(lines.back(), "6 notes, 6.000 s");
    EXPECT_EQ(o.err, "rsd: duo.musicxml: left out 1 lyric\n") << "the listing names the parts; the table's line is one";

    // The piano's first voice: its chord's highest note (or --chord's), and
    // that said.
    const Outcome piano = Run({"show", "duo.musicxml", "--part", "2", "--chord", "lowest"});
    ASSERT_EQ(piano.status, 0) << piano.err;
    const auto table = LinesOf(piano.out);
    EXPECT_EQ(table[9], "part 2, voice 1:");
    EXPECT_EQ(table[11], "    0       0.000  D3    50    51      2000       80");
    // The chord note is the A3 over the D3 of bar 1. The lyric stands in the piano part, yet the
    // flute's table above reports it too: lyrics are counted over the whole score, not over the
    // line taken.
    EXPECT_EQ(piano.err, "rsd: duo.musicxml: left out 1 chord note; left out 1 lyric\n");

    // Standard input, told by its first bytes.
    EXPECT_EQ(Run({"show", "-"}, kDuo).out, o.out);
}

TEST_F(RsdScores, AMidiFileIsReadAsTodayUnlessPartsAreChosen)
{
    smf::SmfTrack flute, cello;
    // At 480 ticks a quarter and 500000 microseconds a quarter, the cello's 1440 ticks last 1500
    // ms. Programs are printed as stored, but channels count from 1 in the listing, so the cello's
    // channel 1 here is shown as 2.
    flute.Name("Flute").Program(0, 73).Tempo(0, 500000).Note(0, 480, 72).Note(480, 480, 74).End(1440);
    cello.Name("Cello").Program(0, 42, 1).Note(0, 1440, 36, 80, 1);
    Write("duo.mid", smf::Smf(1, 480, {flute.Body(), cello.Body()}));
    const Outcome today = Run({"show", "duo.mid"});
    ASSERT_EQ(today.status, 0) << today.err;
    EXPECT_EQ(LinesOf(today.out).front(), "index   start (s)  note     pitch  duration velocity");
    EXPECT_EQ(today.err, "rsd: duo.mid: left out 1 track, 1 channel (1 note)\n");
    const Outcome parts = Run({"show", "duo.mid", "--part", "2"});
    ASSERT_EQ(parts.status, 0) << parts.err;
    const auto lines = LinesOf(parts.out);
    // No title line: the file has none.
    EXPECT_EQ(lines.at(5), "   1       73        1       1       1        2  Flute");
    EXPECT_EQ(lines.at(6), "   2       42        2       1       1        1  Cello");
    EXPECT_EQ(lines.at(8), "part 2, voice 1:");
    EXPECT_EQ(lines.at(10), "    0       0.000  C2    36    37      1500       80");
    // With a part chosen, the file is listed like a score, and since the listing names both parts
    // nothing is reported as left out, though the table holds the cello alone.
    EXPECT_EQ(parts.err, "");
}

TEST_F(RsdScores, ACommandOfOneLineTakesTheVoiceChosenAndSaysWhatItLeftOut)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int32_t part, voice;
        TMidiImportOptions::ChordNote chord;
        std::string said;
    };
    using Chord = TMidiImportOptions::ChordNote;
    // The note counts add what lies in the other part and the other voice. Voice 1 of the piano
    // leaves the flute's 6 notes and voice 2's 2, making 8; voice 2 leaves those 6 and voice 1's
    // 4, the chord counted as two notes, making 10. A chord note is counted apart, and only when
    // the voice taken has a chord.
    const Case cases[] = {
        {"the first part's first voice", {}, 1, 1, Chord::Highest, "left out 1 part (6 notes); left out 1 lyric"},
        {"a chord's lowest note", {"--part", "2", "--chord", "lowest"}, 2, 1, Chord::Lowest,
         "left out 1 part, 1 voice (8 notes), 1 chord note; left out 1 lyric"},
        {"the second voice", {"--part", "2", "--voice", "2"}, 2, 2, Chord::Highest,
         "left out 1 part, 1 voice (10 notes); left out 1 lyric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"transform", "duo.musicxml", "-o", "line.tnd", "--reverse"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome o = Run(arguments);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "rsd: duo.musicxml: " + c.said + "\n");
        TMidiArray expected(nullptr), got(nullptr);
        // The component loads the same voice and is reversed here, so the two phrases agree only
        // if rsd's options reach the loader as the part, voice and chord note of the case.
        expected.LoadFromScoreFile(Path("duo.musicxml"), c.part, c.voice, c.chord);
        expected.Reverse(true, true, true);
        got.LoadFromFile(Path("line.tnd"));
        EXPECT_EQ(Of(got), Of(expected));
    }
    // A row in a score is a row: the flute's six notes hold no twelve, and
    // that is said as for any phrase.
    const Outcome matrix = Run({"matrix", "duo.musicxml"});
    EXPECT_EQ(matrix.status, 1);
    EXPECT_NE(matrix.err.find("rsd matrix: "), std::string::npos) << matrix.err;
}

TEST_F(RsdScores, ChoicesThatCannotBeUsedAreRefusedInOneLine)
{
    TMidiArray row(nullptr);
    row.MakeRow(5);
    // The dump has to be saved before the cases are built, because one of them reads its bytes at
    // that point to use as standard input.
    row.SaveToFile(Path("row.tnd"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string message;
    };
    // Status 2 goes with options that do not fit the kind of input or each other, or a number out
    // of range such as part 0. Status 1 goes with well-formed choices that this score cannot meet,
    // and with input that cannot be read.
    const Case cases[] = {
        {"a part of a dump", {"show", "row.tnd", "--part", "1"}, "", 2,
         "--part and --voice choose from a score; a Morvane Memory Dump holds one phrase"},
        {"a part of a dump on standard input", {"show", "-", "--voice", "2"}, Bytes("row.tnd"), 2,
         "--part and --voice choose from a score"},
        {"a track of a score", {"play", "duo.musicxml", "--track", "1"}, "", 2,
         "--track and --channel choose the notes of a MIDI file; of a MusicXML score, --part and --voice choose"},
        {"both ways at once", {"render", "duo.musicxml", "-o", "x.wav", "--part", "1", "--channel", "2"}, "", 2,
         "--part and --voice choose from a score, --track and --channel from a MIDI file's notes"},
        {"part 0", {"show", "duo.musicxml", "--part", "0"}, "", 2, "--part"},
        {"a part the score lacks", {"show", "duo.musicxml", "--part", "3"}, "", 1,
         "Cannot load \"duo.musicxml\": it has 2 parts, and no part 3"},
        {"a voice the part lacks", {"render", "duo.musicxml", "-o", "x.wav", "--part", "1", "--voice", "2"}, "", 1,
         "its part 1 has 1 voice, and no voice 2"},
        {"XML that is not well formed", {"show", "-"}, "<score-partwise><part>", 1, "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments, c.input);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // Two of the cases name x.wav as output, so this checks that a refused render leaves no file
    // behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("x.wav"))));
}

// What render writes is the synthesizer's rendering of the recording of
// every part played together, or of the parts chosen.
TEST_F(RsdScores, RenderSoundsEveryPartTogetherOrThoseChosen)
{
    // Part 0 stands for the whole score and is passed by leaving --part out, since rsd refuses a 0
    // there.
    for (const int32_t part : {0, 2}) {
        SCOPED_TRACE("part " + std::to_string(part));
        std::vector<std::string> arguments{"render", "duo.musicxml", "-o", "duo.wav", "--tempo", "150"};
        if (part > 0)
            arguments.insert(arguments.end(), {"--part", std::to_string(part)});
        const Outcome o = Run(arguments);
        ASSERT_EQ(o.status, 0) << o.err;

        score::Score s = Duo();
        if (part > 0)
            s = formats::Chosen(std::move(s), {part, 0}, "duo");
        TMidiEnsemble lines(nullptr);
        phrase::TakeScore(lines, s);
        // The flute gives one line, the piano's first voice two because its chord has two notes,
        // and its second voice one: 4 together, 3 for the piano alone.
        EXPECT_EQ(lines.LineCount(), part == 0 ? 4 : 3) << "the chord's notes on lines of their own";
        // The 150 has to equal the --tempo given to rsd above, and the 2 s added to the length
        // below has to equal what render adds, or the files differ in their bytes.
        const TPlaybackRecording played = RecordPlayback(lines, 0, 150, 1, 127);
        std::string wav;
        const std::string problem =
            devices::RenderWav(devices::TimedMessages(played.Messages), played.Length + 2s, {},
                               [&](const void* data, std::size_t size) { wav.append(static_cast<const char*>(data), size); });
        ASSERT_EQ(problem, "");
        EXPECT_TRUE(Bytes("duo.wav") == wav) << Bytes("duo.wav").size() << " bytes, not " << wav.size();
    }
}


// An array rsd array wrote (op. 33a's row, P0 over I5, in "3 1 2"
// sixteenths at 90) sounds its two forms together, each on a channel of its
// own after its program, each note where the rhythm puts it; and render
// writes that playback's sound.
TEST_F(RsdScores, AnArraySoundsItsVoicesTogetherEachOnAChannelOfItsOwn)
{
    // Pitch classes with C as 0, so Bb is 10. P0 is the row as given; I5 is its inversion moved up
    // 5, which makes each number 1 minus the one above it, modulo 12: 10 gives 3, 5 gives 8.
    const int32_t p0[] = {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4}, i5[] = {3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9};
    // Onsets in ms: a sixteenth is 60000 / 90 / 4 ms.
    std::vector<double> onsets{0};
    // Eleven durations place twelve notes, as the last note's length moves no onset. With a
    // sixteenth of 166.67 ms the onsets run 0, 500, 666.67, 1000, then 1500 as the rhythm starts
    // again.
    for (int32_t i = 0; i < 11; ++i)
        onsets.push_back(onsets.back() + (i % 3 == 0 ? 3 : i % 3 == 1 ? 1 : 2) * 60000.0 / 90 / 4);
    for (const std::string name : {"array.mid", "array.musicxml"}) {
        SCOPED_TRACE(name);
        const Outcome made = Run({"array", "Bb F C B A F# C# D# G Ab D E", "P0 ; I5", "--durations", "3 1 2",
                                  "--bpm", "90", "-o", name});
        ASSERT_EQ(made.status, 0) << made.err;
        formats::FileSource in(Path(name));
        const score::Score s = formats::ReadScoreOf(in, *formats::FormatOfName(name), true);
        TMidiEnsemble lines(nullptr);
        phrase::TakeScore(lines, s);
        const TPlaybackRecording played = RecordPlayback(lines, 0, 100, 1, 127);

        std::map<int32_t, std::vector<std::pair<double, int32_t>>> ons; // channel: (ms, key)
        std::vector<int32_t> programs;
        // A status byte holds the kind of message in its high four bits and the channel in its low
        // four: 0xC0 is a program change, 0x90 a note on. A note on with velocity 0 means note
        // off, so it is not taken as an onset.
        for (const platform::RecordedMidi& m : played.Messages) {
            const int32_t channel = m.bytes[0] & 0x0F;
            if ((m.bytes[0] & 0xF0) == 0xC0) {
                // Uses count rather than the index operator, which would add an empty entry for
                // the channel and upset the check of the map's size below.
                EXPECT_EQ(ons.count(channel), 0U) << "channel " << channel << "'s program after its notes";
                programs.push_back(channel);
            }
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
                ons[channel].emplace_back(std::chrono::duration<double, std::milli>(m.stamp).count(), m.bytes[1]);
        }
        EXPECT_EQ(programs, (std::vector<int32_t>{0, 1}));
        ASSERT_EQ(ons.size(), 2U);
        // The octave is the key of the C below each form: P0 lies in keys 72 to 83 and I5 in 60 to
        // 71, so a note that strayed to the other channel would not match.
        for (const auto& [channel, form, octave] : {std::tuple{0, p0, 72}, std::tuple{1, i5, 60}}) {
            const auto& got = ons[channel];
            ASSERT_EQ(got.size(), 12U) << "channel " << channel;
            for (std::size_t i = 0; i < 12; ++i) {
                EXPECT_EQ(got[i].second, octave + form[i]) << "channel " << channel << ", note " << i + 1;
                EXPECT_NEAR(got[i].first, onsets[i], 1.0) << "channel " << channel << ", note " << i + 1;
            }
        }

        // No --tempo is given here, which has to sound the same as the 100 passed to
        // RecordPlayback above, the setting at which the onsets fall as written at 90.
        const Outcome rendered = Run({"render", name, "-o", "array.wav"});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        std::string wav;
        ASSERT_EQ(devices::RenderWav(devices::TimedMessages(played.Messages), played.Length + 2s, {},
                                     [&](const void* data, std::size_t size) {
                                         wav.append(static_cast<const char*>(data), size);
                                     }),
                  "");
        EXPECT_TRUE(Bytes("array.wav") == wav) << Bytes("array.wav").size() << " bytes, not " << wav.size();
    }
}

} // namespace
