// The command-line program rsd, run as a user runs it: its files against the
// component called directly, its messages and exit statuses, standard input
// and output, its pictures, and its renderings heard for where each note
// begins.

#include "FileFixtures.h"

#include "cli/PlayProgress.h"

#include "devices/SynthRender.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace testing_support;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(no file " + path.toStdString() + ")";
    return file.readAll().toStdString();
}

void Write(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class RsdCommand : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Files of the demo phrase, as the window fills it at start.
        TMidiArray demo(nullptr);
        FillDemo(demo);
        demo.SaveToFile(Path("demo.tnd"));
        demo.SaveToMidiFile(Path("demo.mid"));
    }

    std::string Path(const std::string& name) const { return (folder.path() + "/" + QString::fromStdString(name)).toStdString(); }
    std::string Bytes(const std::string& name) const { return Read(QString::fromStdString(Path(name))); }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    // rsd (or `program`) with these arguments, in the test's folder, fed `input`.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& input = {},
                const char* program = RSD_PROGRAM)
    {
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        QProcess rsd;
        rsd.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JACK_NO_START_SERVER", "1"); // nothing here starts a sound server
        rsd.setProcessEnvironment(environment);
        rsd.start(program, args);
        if (!rsd.waitForStarted(10000))
            return {};
        rsd.write(input.data(), static_cast<qint64>(input.size()));
        rsd.closeWriteChannel();
        rsd.waitForFinished(120000);
        Outcome o;
        o.status = rsd.exitStatus() == QProcess::NormalExit ? rsd.exitCode() : -1;
        o.out = rsd.readAllStandardOutput().toStdString();
        o.err = rsd.readAllStandardError().toStdString();
        return o;
    }

    // The demo phrase, loaded afresh.
    std::unique_ptr<TMidiArray> Demo()
    {
        auto m = std::make_unique<TMidiArray>(nullptr);
        m->LoadFromFile(Path("demo.tnd"));
        return m;
    }
};

// ---- Files made, against the component.

// A random row spanning C to B of scientific octave N (C4 = MIDI note 60 =
// pitch 61).
void RowInOctave(TMidiArray& m, int32_t octave)
{
    m.MakeRow(octave + 1);
    for (int32_t i = 0; i < m.Slots(); ++i)
        m.Pitches[i] += 1;
}

TEST_F(RsdCommand, MakesTheFilesTheComponentMakesCalledDirectly)
{
    using Make = std::function<void(TMidiArray&)>;
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // then -o OUT
        bool fromDemo;                      // else a fresh component
        std::optional<uint64_t> seed;
        Make make;
        const char* out = "out.tnd";
    };
    const Case cases[] = {
        // Octave N spans C to B of scientific octave N: the component's
        // octave N + 1, every pitch one up.
        {"a row, C4 to B4 by default", {"row", "--seed", "7"}, false, 7, [](TMidiArray& m) { RowInOctave(m, 4); }},
        {"a row in octave 2, as a MIDI file", {"row", "--octave", "2", "--seed", "7"}, false, 7,
         [](TMidiArray& m) { RowInOctave(m, 2); }, "out.mid"},
        {"a row typed in, with durations and velocities as a random row's",
         {"row", "--from", "Bb F C B A F# C# D# G Ab D E", "--seed", "7"}, false, 7,
         [](TMidiArray& m) {
             RowInOctave(m, 4);
             const int32_t notes[] = {70, 65, 60, 71, 69, 66, 61, 63, 67, 68, 62, 64};
             for (int32_t i = 0; i < 12; ++i)
                 m.Pitches[i] = notes[i] + 1;
         }},
        {"a row typed in numbers, in octave 0",
         {"row", "--from", "0 11 7 8 3 1 2 T 6 5 4 9", "--octave", "0", "--seed", "7"}, false, 7,
         [](TMidiArray& m) {
             RowInOctave(m, 0);
             const int32_t classes[] = {0, 11, 7, 8, 3, 1, 2, 10, 6, 5, 4, 9};
             for (int32_t i = 0; i < 12; ++i)
                 m.Pitches[i] = 12 + classes[i] + 1;
         }},
        {"a spread row", {"row", "--spread", "--seed", "99"}, false, 99, [](TMidiArray& m) { m.MakeSpreadRow(); }},
        {"no operation: a dump as a MIDI file", {"transform", "demo.tnd"}, true, {}, [](TMidiArray&) {}, "out.mid"},
        {"the retrograde inversion", {"transform", "demo.tnd", "--reverse", "--invert", "48", "84"}, true, {},
         [](TMidiArray& m) {
             m.Reverse(true, true, true);
             m.Invert(48, 84);
         }},
        {"the window's buttons, in this order",
         {"transform", "demo.mid", "--seed", "3", "--shuffle-apart", "1", "--reverse-pitches", "--invert", "0", "127",
          "--transpose", "1", "--rotate-left", "1"},
         true, 3,
         [](TMidiArray& m) {
             m.Shuffle(true, true, 1.0f, true, true);
             m.Reverse(true, false, false);
             m.Invert(0, 127);
             m.Transpose(1);
             m.RotateLeft(1);
         }},
        // The other order gives 82 down to 32: these two do not commute.
        {"transposition before inversion", {"transform", "demo.tnd", "--transpose", "30", "--invert", "0", "100"},
         true, {},
         [](TMidiArray& m) {
             m.Transpose(30);
             m.Invert(0, 100);
         }},
        {"tempo, rotation and every random operation",
         {"transform", "demo.tnd", "--seed", "18446744073709551615", "--tempo", "125", "--rotate-right", "3",
          "--shuffle", "0.5", "--vary-pitches", "2", "2", "0.5", "--vary-durations", "20", "10", "0.3",
          "--vary-velocities", "2", "0", "1", "--random-pitches", "48", "72", "--random-durations", "100", "1200",
          "100", "--random-velocities", "40", "127"},
         true, UINT64_MAX,
         [](TMidiArray& m) {
             m.ScaleTempo(125);
             m.RotateRight(3);
             m.Shuffle(true, true, 0.5f, true, false);
             m.VaryPitches(2, 2, 0.5f);
             m.VaryDurations(20, 10, 0.3f);
             m.VaryVelocities(2, 0, 1.0f); // 125 at most 127: nothing held
             m.RandomPitches(48, 72);
             m.RandomDurations(100, 1200, 100);
             m.RandomVelocities(40, 127);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = c.arguments;
        args.insert(args.end(), {"-o", c.out});
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out + o.err, "") << "quiet when all is well";

        auto m = std::make_unique<TMidiArray>(nullptr);
        if (c.fromDemo)
            m = Demo();
        if (c.seed)
            SeedRandom(*c.seed);
        c.make(*m);
        const bool midi = std::string(c.out).ends_with(".mid");
        midi ? m->SaveToMidiFile(Path("expected")) : m->SaveToFile(Path("expected"));
        EXPECT_EQ(Bytes(c.out), Bytes("expected"));
        QFile::remove(QString::fromStdString(Path(c.out)));
        QFile::remove(QString::fromStdString(Path("expected")));
    }
}

TEST_F(RsdCommand, TheSameSeedMakesTheSameBytesOnEveryRun)
{
    const std::vector<std::vector<std::string>> commands{
        {"row", "--spread", "-o", "out.mid"},
        {"transform", "demo.tnd", "--shuffle-apart", "1", "--vary-durations", "50", "50", "0.5", "-o", "out.tnd"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> files;
        for (const char* seed : {"12345", "12345", "12346"}) {
            auto args = command;
            args.insert(args.end(), {"--seed", seed});
            ASSERT_EQ(Run(args).status, 0);
            files.push_back(Bytes(args[args.size() - 3]));
        }
        EXPECT_EQ(files[0], files[1]);
        EXPECT_NE(files[0], files[2]) << "another seed, another phrase";
        EXPECT_FALSE(Files().contains("prompt")) << "the file named was replaced, no other written";
    }
}

// ---- What it prints.

TEST_F(RsdCommand, TheMatrixOfARowIsTheTextbooksMatrix)
{
    // Schoenberg's Suite, Op. 25: E F G C# F# D# G# D B C A A#, from E4.
    TMidiArray row(nullptr);
    for (int32_t note : {64, 65, 67, 61, 66, 63, 68, 62, 71, 60, 69, 70})
        row.AddNote(note + 1, 200, 90);
    row.SaveToMidiFile(Path("op25.mid"));

    const Outcome o = Run({"matrix", "op25.mid"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "      I0    I1    I3    I9    I2    I11   I4    I10   I7    I8    I5    I6\n"
                     "P0    E     F     G     C#    F#    D#    G#    D     B     C     A     A#    R0\n"
                     "P11   D#    E     F#    C     F     D     G     C#    A#    B     G#    A     R11\n"
                     "P9    C#    D     E     A#    D#    C     F     B     G#    A     F#    G     R9\n"
                     "P3    G     G#    A#    E     A     F#    B     F     D     D#    C     C#    R3\n"
                     "P10   D     D#    F     B     E     C#    F#    C     A     A#    G     G#    R10\n"
                     "P1    F     F#    G#    D     G     E     A     D#    C     C#    A#    B     R1\n"
                     "P8    C     C#    D#    A     D     B     E     A#    G     G#    F     F#    R8\n"
                     "P2    F#    G     A     D#    G#    F     A#    E     C#    D     B     C     R2\n"
                     "P5    A     A#    C     F#    B     G#    C#    G     E     F     D     D#    R5\n"
                     "P4    G#    A     B     F     A#    G     C     F#    D#    E     C#    D     R4\n"
                     "P7    B     C     D     G#    C#    A#    D#    A     F#    G     E     F     R7\n"
                     "P6    A#    B     C#    G     C     A     D     G#    F     F#    D#    E     R6\n"
                     "      RI0   RI1   RI3   RI9   RI2   RI11  RI4   RI10  RI7   RI8   RI5   RI6\n");
}

TEST_F(RsdCommand, TheMatrixInNumbersOrNamesUnderEitherLabelling)
{
    // Schoenberg, op. 33a, on Bb: P0 as given, P10 from C.
    const std::string op33a = "Bb F C B A F# C# D# G Ab D E";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> lines; // the first three
    };
    const Case cases[] = {
        {"numbers, P0 as given",
         {"matrix", op33a, "--numbers"},
         {"      I0    I7    I2    I1    I11   I8    I3    I5    I9    I10   I4    I6",
          "P0    T     5     0     E     9     6     1     3     7     8     2     4     R0",
          "P5    3     T     5     4     2     E     6     8     0     1     7     9     R5"}},
        {"flats, P0 on C",
         {"matrix", op33a, "--flats", "--labels", "c"},
         {"      I10   I5    I0    I11   I9    I6    I1    I3    I7    I8    I2    I4",
          "P10   Bb    F     C     B     A     Gb    Db    Eb    G     Ab    D     E     R10",
          "P3    Eb    Bb    F     E     D     B     Gb    Ab    C     Db    G     A     R3"}},
        {"a row on G is P7 from C",
         {"matrix", "7 0 1 2 3 4 5 6 8 9 10 11", "--labels", "c"},
         {"      I7    I0    I1    I2    I3    I4    I5    I6    I8    I9    I10   I11",
          "P7    G     C     C#    D     D#    E     F     F#    G#    A     A#    B     R7",
          "P2    D     G     G#    A     A#    B     C     C#    D#    E     F     F#    R2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments);
        ASSERT_EQ(o.status, 0) << o.err;
        const QStringList lines = QString::fromStdString(o.out).split('\n');
        ASSERT_EQ(lines.size(), 15) << o.out; // and the last newline
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(lines[static_cast<int>(i)].toStdString(), c.lines[i]);
    }
}

TEST_F(RsdCommand, EveryFormTakenOutStandsInTheMatrixUnderItsLabel)
{
    // Berg's Lyric Suite row in octave 4, each note of its own length.
    TMidiArray row(nullptr);
    const int32_t notes[] = {65, 64, 60, 69, 67, 62, 68, 61, 63, 66, 70, 71};
    for (int32_t i = 0; i < 12; ++i)
        row.AddNote(notes[i] + 1, 100 + 10 * i, 40 + i);
    row.SaveToMidiFile(Path("berg.mid"));

    for (const char* labels : {"given", "c"}) {
        SCOPED_TRACE(labels);
        // The forms as the matrix shows them, by label: rows P (and, read
        // back, R), columns I (and, read up, RI).
        const Outcome m = Run({"matrix", "berg.mid", "--numbers", "--labels", labels});
        ASSERT_EQ(m.status, 0) << m.err;
        std::vector<std::vector<std::string>> table;
        for (const QString& line : QString::fromStdString(m.out).split('\n', Qt::SkipEmptyParts)) {
            table.emplace_back();
            for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
                table.back().push_back(word.toStdString());
        }
        ASSERT_EQ(table.size(), 14u);
        std::map<std::string, std::vector<int32_t>> shown;
        const auto number = [](const std::string& cell) { return cell == "T" ? 10 : cell == "E" ? 11 : std::stoi(cell); };
        for (std::size_t r = 1; r <= 12; ++r) {
            std::vector<int32_t> forward;
            for (std::size_t c = 1; c <= 12; ++c)
                forward.push_back(number(table[r][c]));
            shown[table[r][0]] = forward;
            shown[table[r][13]] = std::vector<int32_t>(forward.rbegin(), forward.rend());
        }
        for (std::size_t c = 0; c < 12; ++c) {
            std::vector<int32_t> down;
            for (std::size_t r = 1; r <= 12; ++r)
                down.push_back(number(table[r][c + 1]));
            shown[table[0][c]] = down;
            shown[table[13][c]] = std::vector<int32_t>(down.rbegin(), down.rend());
        }
        ASSERT_EQ(shown.size(), 24u + 24u);

        for (const auto& [label, classes] : shown) {
            SCOPED_TRACE(label);
            const Outcome o = Run({"form", "berg.mid", label, "--labels", labels, "-o", "form.tnd"});
            ASSERT_EQ(o.status, 0) << o.err;
            TMidiArray form(nullptr);
            form.LoadFromFile(Path("form.tnd"));
            ASSERT_EQ(form.Slots(), 12);
            for (int32_t i = 0; i < 12; ++i) {
                const int32_t note = form.Pitches[i] - 1;
                EXPECT_EQ(note % 12, classes[static_cast<std::size_t>(i)]) << i;
                EXPECT_TRUE(note >= 60 && note <= 71) << "in the row's octave, C4 to B4: " << note;
                EXPECT_EQ(form.Durations[i], 100 + 10 * i) << "the row's durations, slot by slot";
                EXPECT_EQ(form.Velocities[i], 40 + i);
            }
        }
    }

    // The multiplied forms, typed rows and new durations.
    const Outcome o = Run({"form", "0 1 2 3 4 5 6 7 8 9 T E", "M5P0", "--octave", "2", "--duration", "250",
                           "--velocity", "90", "-o", "m5.tnd"});
    ASSERT_EQ(o.status, 0) << o.err;
    TMidiArray m5(nullptr);
    m5.LoadFromFile(Path("m5.tnd"));
    const std::vector<int32_t> fourths = {0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(m5.Pitches[i], 36 + fourths[static_cast<std::size_t>(i)] + 1) << "C2 is note 36";
        EXPECT_EQ(m5.Durations[i], 250);
        EXPECT_EQ(m5.Velocities[i], 90);
    }
}

TEST_F(RsdCommand, AnalyseAnswersWhatARowIsStudiedFor)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> lines; // each a whole line of the output
    };
    const Case cases[] = {
        {"Schoenberg op. 33a: semi-combinatorial with I5",
         {"analyse", "Bb F C B A F# C# D# G Ab D E", "--flats"},
         {"Row:            Bb F C B A Gb Db Eb G Ab D E",
          "Intervals:      7 7 11 10 9 7 2 4 1 6 2",
          "Distinct forms: 48; the row itself is P0",
          "Combinatorial:  I5, R0  (semi-combinatorial)",
          "Hexachords:     Bb F C B A Gb 6-5 [0,1,2,3,6,7]  |  Db Eb G Ab D E 6-5 [0,1,2,3,6,7]",
          "Derived:        no"}},
        {"Berg's Lyric Suite: all-interval, 24 forms",
         {"analyse", "5 4 0 9 7 2 8 1 3 6 10 11", "--numbers"},
         {"Intervals:      11 8 9 10 7 6 5 2 3 4 1  (all-interval)",
          "Distinct forms: 24; the row itself is P0, R6"}},
        {"Webern op. 24 from C: derived from 3-3",
         {"analyse", "B Bb D Eb G F# G# E F C C# A", "--labels", "c"},
         {"Trichords:      B A# D 3-3 [0,1,4]  |  D# G F# 3-3 [0,1,4]  |  G# E F 3-3 [0,1,4]  |  C C# A 3-3 [0,1,4]",
          "Derived:        from trichord 3-3",
          "Distinct forms: 48; the row itself is P11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments);
        ASSERT_EQ(o.status, 0) << o.err;
        const QStringList lines = QString::fromStdString(o.out).split('\n');
        for (const std::string& line : c.lines)
            EXPECT_TRUE(lines.contains(QString::fromStdString(line))) << line << "\nin\n" << o.out;
    }
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(RsdCommand, ShowListsTheNotesAsTheySoundWithTheirStartsAndLength)
{
    const Outcome o = Run({"show", "demo.mid"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = LinesOf(o.out);
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(lines[0], "index   start (s)  note     pitch  duration velocity");
    EXPECT_EQ(lines[1], "    0       0.000  D#2   39    40       150       75") << "pitch 40 sounds MIDI note 39";
    EXPECT_EQ(lines[22], "   21       5.250  C4    60    61       360       96") << "middle C";
    EXPECT_EQ(lines[51], "   50      19.750  F6    89    90       650      125");
    EXPECT_EQ(lines[52], "51 notes, 20.400 s");
}

TEST_F(RsdCommand, ShowNamesEachNoteInScientificPitchNotation)
{
    // Pitch p sounds MIDI note p - 1.
    TMidiArray m(nullptr);
    Fill(m, {{1, 22, 61, 62, 70, 128, 0}, {100, 100, 100, 100, 100, 100, 100}, {90, 90, 90, 90, 90, 90, 90}});
    m.SaveToFile(Path("notes.tnd"));
    struct Case {
        const char* name;
        int line; // of the table, after its heading
        const char* sharps;
        const char* flats;
    };
    const Case cases[] = {
        {"note 0, the lowest", 1, "C-1    0", "C-1    0"},   {"note 21, the piano's lowest", 2, "A0    21", "A0    21"},
        {"note 60, middle C", 3, "C4    60", "C4    60"},     {"note 61, a black key", 4, "C#4   61", "Db4   61"},
        {"note 69, the A of 440 Hz", 5, "A4    69", "A4    69"}, {"note 127, the highest", 6, "G9   127", "G9   127"},
        {"pitch 0, a rest", 7, "rest    ", "rest    "},
    };
    const Outcome sharps = Run({"show", "notes.tnd"}), flats = Run({"show", "notes.tnd", "--flats"});
    ASSERT_EQ(sharps.status, 0) << sharps.err;
    ASSERT_EQ(flats.status, 0) << flats.err;
    const auto sharpLines = LinesOf(sharps.out), flatLines = LinesOf(flats.out);
    ASSERT_EQ(sharpLines.size(), 9u);
    ASSERT_EQ(flatLines.size(), 9u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The columns after index and start.
        EXPECT_EQ(sharpLines[static_cast<std::size_t>(c.line)].substr(19, 8), c.sharps);
        EXPECT_EQ(flatLines[static_cast<std::size_t>(c.line)].substr(19, 8), c.flats);
    }
}

TEST_F(RsdCommand, ShowGivesALengthAboveADayInDaysAndHours)
{
    TMidiArray m(nullptr);
    Fill(m, {{61, 0}, {INT32_MAX, INT32_MAX}, {90, 90}});
    m.SaveToFile(Path("long.tnd"));
    const Outcome o = Run({"show", "long.tnd"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = LinesOf(o.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "    1 2147483.647  rest         0 2147483647       90") << "the rest starts after 24.9 days";
    EXPECT_EQ(lines[3], "2 notes, 49 d 17 h 2 min 47.294 s") << "4294967294 ms, past the 24 h a recording holds";
}

TEST_F(RsdCommand, ThePianoRollRunsTimeAcrossPitchUpAndShadesByVelocity)
{
    const Outcome o = Run({"show", "demo.tnd", "--picture", "roll.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    QImage roll;
    ASSERT_TRUE(roll.load(QString::fromStdString(Path("roll.png")), "PNG"));

    // The bars are the bluish pixels below the heading (which holds the key
    // to the shades). In the demo phrase each note is higher, longer and
    // louder than the one before.
    struct Extent {
        int left = INT32_MAX, right = -1, firstY = -1, lastY = -1, firstWidth = 0, lastWidth = 0;
        QColor firstColour, lastColour;
    } e;
    const auto bar = [&](int x, int y) {
        const QColor c = roll.pixelColor(x, y);
        return c.blue() - c.red() > 30;
    };
    for (int x = 0; x < roll.width(); ++x)
        for (int y = 40; y < roll.height(); ++y)
            if (bar(x, y)) {
                if (x < e.left) {
                    e.left = x;
                    e.firstY = y;
                }
                e.right = x;
                e.lastY = y;
            }
    ASSERT_GE(e.right, 0) << "no bars";
    const auto widthAt = [&](int x, int y, int step) {
        int w = 0;
        while (x >= 0 && x < roll.width() && bar(x, y)) {
            ++w;
            x += step;
        }
        return w;
    };
    e.firstWidth = widthAt(e.left, e.firstY, 1);
    e.lastWidth = widthAt(e.right, e.lastY, -1);
    EXPECT_GT(e.right - e.left, roll.width() * 9 / 10) << "the phrase spans the picture";
    EXPECT_GT(e.firstY, e.lastY + roll.height() / 2) << "the first note low, the last high";
    const double ratio = double(e.lastWidth) / e.firstWidth;
    EXPECT_GT(ratio, 3.0) << "650 ms against 150 ms, to a pixel";
    EXPECT_LT(ratio, 7.0);
    EXPECT_GT(roll.pixelColor(e.left, e.firstY).lightness(), roll.pixelColor(e.right, e.lastY).lightness() + 20)
        << "velocity 75 lighter than 125";

    // The same drawing as SVG: well-formed, and titled.
    ASSERT_EQ(Run({"show", "demo.tnd", "--picture", "roll.svg"}).status, 0);
    QFile svg(QString::fromStdString(Path("roll.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    std::string title;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("title"))
            title = xml.readElementText().toStdString();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(title, "demo.tnd: 51 notes, 20.4 s");
}

// ---- Standard input and output.

TEST_F(RsdCommand, StandardInputAndOutputCarryWholeFiles)
{
    ASSERT_EQ(Run({"row", "--seed", "5", "-o", "row.tnd"}).status, 0);
    ASSERT_EQ(Run({"row", "--seed", "5", "-o", "row.mid"}).status, 0);
    ASSERT_EQ(Run({"transform", "demo.mid", "--reverse", "-o", "reversed.mid"}).status, 0);
    ASSERT_EQ(Run({"render", "row.tnd", "-o", "row.wav"}).status, 0);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input, expected;
    };
    const Case cases[] = {
        {"a row, as a dump by default", {"row", "--seed", "5", "-o", "-"}, "", Bytes("row.tnd")},
        {"a row, as a MIDI file", {"row", "--seed", "5", "-o", "-", "--format", "mid"}, "", Bytes("row.mid")},
        {"a MIDI file in, a MIDI file out", {"transform", "-", "--reverse", "-o", "-"}, Bytes("demo.mid"),
         Bytes("reversed.mid")},
        {"the table of what came in", {"show", "-"}, Bytes("row.tnd"), Run({"show", "row.tnd"}).out},
        {"a rendering", {"render", "-", "-o", "-"}, Bytes("row.mid"), Bytes("row.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments, c.input);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.out == c.expected) << o.out.size() << " bytes, not " << c.expected.size();
    }
}

TEST_F(RsdCommand, MidiFilesAreTakenByEveryExtensionTheWindowTakes)
{
    const std::string table = Run({"show", "demo.mid"}).out;
    for (const char* name : {"demo.midi", "DEMO.MID", "Demo.Midi"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(Path("demo.mid")), QString::fromStdString(Path(name))));
        const Outcome o = Run({"show", name});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, table);
    }
    ASSERT_EQ(Run({"transform", "demo.tnd", "-o", "out.midi"}).status, 0);
    EXPECT_EQ(Bytes("out.midi"), Bytes("demo.mid")) << "written as a Standard MIDI File";
}

// ---- Problems.

TEST_F(RsdCommand, AProblemExitsWithOneAndOneLineAndWritesNothing)
{
    Write(QString::fromStdString(Path("old.tnd")), "the old file");
    Write(QString::fromStdString(Path("old.wav")), "the old sound");
    Write(QString::fromStdString(Path("broken.tnd")), std::string(20, '\x7f'));
    Write(QString::fromStdString(Path("broken.mid")), "MThd and then nothing");
    Write(QString::fromStdString(Path("text.sf2")), "no soundfont at all");
    ASSERT_EQ(mkfifo(Path("pipe.sf2").c_str(), 0600), 0);
    const QStringList before = Files();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* says; // a part of the one line
        std::string input = {};
    };
    const Case cases[] = {
        {"a file that is not there", {"show", "missing.tnd"}, "Cannot read \"missing.tnd\": No such file or directory"},
        {"a broken dump", {"transform", "broken.tnd", "-o", "old.tnd"}, "broken.tnd"},
        {"a broken MIDI file", {"matrix", "broken.mid"}, "broken.mid"},
        {"broken standard input", {"transform", "-", "-o", "old.tnd"}, "Cannot load standard input", "MThd"},
        {"a phrase that is no row", {"matrix", "demo.tnd"}, "51"},
        {"a folder that is not there", {"transform", "demo.tnd", "-o", "nowhere/out.tnd"}, "nowhere/out.tnd"},
        {"a soundfont that is not there", {"render", "demo.tnd", "--soundfont", "/nonexistent.sf2", "-o", "old.wav"},
         "/nonexistent.sf2"},
        // FluidSynth would wait for a writer forever.
        {"a soundfont that is a FIFO", {"render", "demo.tnd", "--soundfont", "pipe.sf2", "-o", "old.wav"},
         "The soundfont pipe.sf2 is not a regular file."},
        {"a soundfont that is none", {"render", "demo.tnd", "--soundfont", "text.sf2", "-o", "old.wav"},
         "text.sf2 is no SoundFont 2 file"},
        {"a MIDI output that is not there", {"play", "demo.tnd", "--device", "99"}, "There is no MIDI output 99"},
        {"a typed row that is no row", {"analyse", "0 1 2 3 4 5 6 7 8 9 T T"}, "pitch class 10 twice; 11 missing"},
        // Written as sixteenths of 125 ms, it would sound 25 times as long.
        {"an array's duration that no note value holds",
         {"array", "Bb F C B A F# C# D# G Ab D E", "P0", "--duration", "5", "-o", "old.tnd"},
         "--duration 5: no note value at a quarter note of 500 ms lasts that long"},
        {"a part the score lacks", {"find", "Bb F C B A F# C# D# G Ab D E", "demo.tnd", "--part", "2"}, "no part 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments, c.input);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_TRUE(o.err.ends_with("\n")) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Files(), before) << "no file made, none left behind";
        EXPECT_EQ(Bytes("old.tnd"), "the old file");
        EXPECT_EQ(Bytes("old.wav"), "the old sound");
    }
}

// A name that does not print (a file's from a stranger, or a word a glob
// gave) reaches the terminal quoted as ls quotes it, and the SVG's title as
// XML: never the raw bytes that colour, retitle or clear a screen.
TEST_F(RsdCommand, ANameThatDoesNotPrintIsQuotedAsLsQuotesIt)
{
    const std::string hostile = "\x1b[31mRED\x1b]0;PWNED\a";
    // Quoted, up to the extension and the closing quote.
    const std::string quoted = R"(''$'\033''[31mRED'$'\033'']0;PWNED'$'\a'')";
    // Format 0, 500 ticks at 120 bpm: a chord of notes 60 and 64, of which
    // the import keeps one and says so.
    const std::string chord =
        std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xF4MTrk\0\0\0\x14", 22) +
        std::string("\x00\x90\x3C\x64\x00\x90\x40\x50\x64\x80\x3C\x40\x00\x80\x40\x40\x00\xFF\x2F\x00", 20);
    Write(QString::fromStdString(Path(hostile + ".mid")), chord);
    Write(QString::fromStdString(Path(hostile + ".tnd")), Bytes("demo.tnd"));
    Write(QString::fromStdString(Path("x<&>q.tnd")), Bytes("demo.tnd"));
    // Qt's text would make this name UTF-8: bytes, and bash to pass them on.
    fs::copy_file(Path("demo.tnd"), folder.path().toStdString() + "/bad\xff.tnd");
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // to rsd, or to bash with rsd as $0
        int status;
        std::string says; // on stderr
        std::string title = {}; // of the SVG or score written to `xml`
        const char* xml = "roll.svg";
    };
    const Case cases[] = {
        {"a file that is not there", {"show", "no" + hostile + ".tnd"}, 1,
         "rsd show: Cannot read 'no'$'\\033''[31mRED'$'\\033'']0;PWNED'$'\\a''.tnd': No such file or directory\n"},
        {"what an import left out", {"show", hostile + ".mid"}, 0, "rsd: " + quoted + ".mid': left out 1 chord note\n"},
        {"a word more than the command takes, as a glob gives it", {"show", "demo.tnd", "\x1b[2J"}, 2,
         "rsd show: The following argument was not expected: $'\\033'[2J (rsd show --help shows the usage)\n"},
        {"a picture of no known kind", {"show", "demo.tnd", "--picture", "p\x1b[2J.txt"}, 2,
         "rsd show: --picture must name a .svg or .png file, not 'p'$'\\033''[2J.txt' (rsd show --help shows the "
         "usage)\n"},
        {"OUT in a folder that is not there", {"transform", "demo.tnd", "-o", "no\x1b[2J/out.tnd"}, 1,
         "rsd transform: Cannot save 'no'$'\\033''[2J/out.tnd': No such file or directory\n"},
        {"a soundfont that is not there", {"render", "demo.tnd", "--soundfont", "\x1b[2J.sf2", "-o", "out.wav"}, 1,
         "rsd render: No soundfont at ''$'\\033''[2J.sf2': install the package fluid-soundfont-gm.\n"},
        {"no such command", {"\x1b[2J"}, 2, "rsd: there is no command ''$'\\033''[2J'; the commands are "},
        {"a title of XML's own characters", {"show", "x<&>q.tnd", "--picture", "roll.svg"}, 0, "",
         "x<&>q.tnd: 51 notes, 20.4 s"},
        {"a title that does not print", {"show", hostile + ".tnd", "--picture", "roll.svg"}, 0, "",
         quoted + ".tnd': 51 notes, 20.4 s"},
        {"a score's title from a name that is no UTF-8",
         {"-c", R"(exec "$0" export $'bad\377.tnd' -o score.musicxml)", RSD_PROGRAM}, 0, "", R"('bad'$'\377''.tnd')",
         "score.musicxml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(Path(c.xml)));
        const Outcome o = Run(c.arguments, {}, c.arguments[0] == "-c" ? "/bin/bash" : RSD_PROGRAM);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.says.ends_with('\n'))
            EXPECT_EQ(o.err, c.says);
        else
            EXPECT_TRUE(o.err.starts_with(c.says)) << o.err;
        const std::string said = o.out + o.err;
        EXPECT_EQ(std::count_if(said.begin(), said.end(), [](char b) { return b != '\n' && uint8_t(b) < 0x20; }), 0);
        if (c.title.empty())
            continue;
        const QByteArray text = QByteArray::fromStdString(Bytes(c.xml));
        EXPECT_EQ(QString::fromUtf8(text).toUtf8(), text) << "UTF-8 throughout";
        QXmlStreamReader xml(text);
        std::string title;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                (xml.name() == QStringLiteral("title") || xml.name() == QStringLiteral("work-title")))
                title = xml.readElementText().toStdString();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(RsdCommand, AStandardOutputThatCannotBeWrittenIsAProblemNotASuccess)
{
    ASSERT_EQ(Run({"row", "--seed", "1", "-o", "row.tnd"}).status, 0);
    const std::pair<const char*, const char*> outputs[] = {
        {"> /dev/full", "Cannot write to standard output: No space left on device."},
        {">&-", "Cannot write to standard output: Bad file descriptor."},
    };
    const std::pair<const char*, const char*> commands[] = {
        {"show", "demo.tnd"}, {"matrix", "row.tnd"}, {"devices", ""}};
    for (const auto& [command, in] : commands) {
        for (const auto& [redirection, says] : outputs) {
            SCOPED_TRACE(std::string(command) + " " + redirection);
            const Outcome o = Run({"-c", std::string("exec \"$0\" ") + command + " " + in + " " + redirection, RSD_PROGRAM},
                                  {}, "/bin/sh");
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, std::string("rsd ") + command + ": " + says + "\n");
        }
    }
}

TEST_F(RsdCommand, AFileSizeLimitIsAnErrorNotAnEndWithoutAWord)
{
    const std::pair<const char*, const char*> cases[] = {
        {"transform demo.tnd -o big.tnd", "rsd transform: Cannot save \"big.tnd\": File too large\n"},
        {"show demo.tnd > shown.txt", "rsd show: Cannot write to standard output: File too large.\n"},
    };
    for (const auto& [command, says] : cases) {
        SCOPED_TRACE(command);
        // 512 bytes, less than either writes.
        const Outcome o = Run({"-c", std::string("ulimit -f 1 && exec \"$0\" ") + command, RSD_PROGRAM}, {}, "/bin/sh");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, says);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("big.tnd"))));
}

// The time left on play's progress line, at the edges of what a command line
// can ask for: 2^31 passes, and passes of 2^31 slots of 2^31 ms.
TEST(PlayProgress, TheTimeLeftIsHeldAtItsLargestFigureNeverWrapped)
{
    constexpr int64_t kMaxPasses = int64_t{INT32_MAX} + 1; // --repeat 2147483647
    constexpr int64_t kLongestPass = int64_t{INT32_MAX} * INT32_MAX;
    struct Case {
        const char* name;
        int64_t passLength, passes, pass, start;
        int64_t left;
        const char* clock;
    };
    const Case cases[] = {
        {"one pass, its first note", 6200, 1, 0, 0, 6200, "0:07"},
        {"one pass, its last note", 6200, 1, 0, 6000, 200, "0:01"},
        {"the first of three passes", 6200, 3, 0, 1000, 17600, "0:18"},
        {"the last of three passes", 6200, 3, 2, 1000, 5200, "0:06"},
        {"an hour left", 3'600'000, 1, 0, 0, 3'600'000, "1:00:00"},
        {"a day left", 86'400'000, 2, 1, 0, 86'400'000, "1 d 00:00:00"},
        {"the largest repeat of a demo phrase at a fifth of its tempo", 6'200'000'000, kMaxPasses, 0, 0,
         INT64_MAX, "106751991167 d 07:12:56"},
        {"the last of the largest repeat", 6'200'000'000, kMaxPasses, kMaxPasses - 1, 200'000'000, 6'000'000'000,
         "69 d 10:40:00"},
        {"the longest pass, twice", kLongestPass, 2, 0, 0, 2 * kLongestPass, "106751991067 d 21:07:22"},
        {"the longest pass, three times", kLongestPass, 3, 0, 0, INT64_MAX, "106751991167 d 07:12:56"},
        {"the longest pass, once", kLongestPass, 1, 0, 0, kLongestPass, "53375995533 d 22:33:41"},
        {"just fits", INT64_MAX / 2, 2, 0, 0, INT64_MAX - 1, "106751991167 d 07:12:56"},
        {"the product fits, the sum does not", INT64_MAX / 2 + 1, 2, 0, 0, INT64_MAX, "106751991167 d 07:12:56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t left = cli::TimeLeft(c.passLength, c.passes, c.pass, c.start);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(cli::ClockText(left), c.clock);
    }
    EXPECT_EQ(cli::ClockText(-1), "0:00") << "a figure below 0 shows as none left";
}

TEST_F(RsdCommand, PlaysHelpSaysWhereItsFiguresStop)
{
    const Outcome o = Run({"play", "--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* says : {"Passes after the first, 0..2147483647", "held at its largest figure, never wrapped"})
        EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
}

TEST_F(RsdCommand, ACommandLineThatCannotBeParsedExitsWithTwo)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {"no command", {}, "a command is needed"},
        {"no such command", {"frobnicate"}, "there is no command \"frobnicate\""},
        {"no such option", {"transform", "demo.tnd", "-o", "x.tnd", "--upside-down"}, "--upside-down"},
        {"no output", {"row", "--seed", "1"}, "--output is required"},
        {"a value short", {"transform", "demo.tnd", "-o", "x.tnd", "--invert", "40"}, "--invert"},
        {"an octave and spread too", {"row", "--octave", "3", "--spread", "-o", "x.tnd"}, "--spread"},
        {"one input too many", {"show", "demo.tnd", "demo.mid"}, "demo.mid"},
        {"a list that is no row", {"row", "--from", "0 11 7 8 3 1 2 10 6 5 7 9", "-o", "x.tnd"},
         "pitch class 7 twice; 4 missing"},
        {"labels of no known kind", {"matrix", "0 1 2 3 4 5 6 7 8 9 T E", "--labels", "d"}, "--labels"},
        {"a row typed and spread", {"row", "--from", "0 1 2 3 4 5 6 7 8 9 T E", "--spread", "-o", "x.tnd"}, "--spread"},
        {"track 0", {"show", "demo.mid", "--track", "0"}, "--track"},
        {"channel 17", {"matrix", "demo.mid", "--channel", "17"}, "--channel"},
        {"a chord note of no kind", {"play", "demo.mid", "--chord", "middle"}, "--chord"},
        {"a time signature of no kind", {"row", "-o", "x.mid", "--time-signature", "3/5"},
         "--time-signature: a time signature's unit is 1, 2, 4, 8, 16 or 32"},
        {"a tempo too slow for a MIDI file", {"transform", "demo.tnd", "-o", "x.mid", "--bpm", "1"},
         "--bpm: a tempo must be at least 2 beats a minute"},
        {"a score of no kind", {"find", "Bb F C B A F# C# D# G Ab D E", "demo.wav"}, "SCORE must be a"},
        {"an annotation that holds no words", {"find", "Bb F C B A F# C# D# G Ab D E", "demo.mid", "--annotate", "x.mid"},
         "--annotate must be a .musicxml, .xml or .ly file"},
        {"a row and a score both from standard input", {"find", "-", "-"}, "ROW and SCORE"},
        {"a row and a rhythm both from standard input", {"array", "-", "P0", "--rhythm", "-"}, "ROW and --rhythm"},
        {"a track of a typed row", {"find", "Bb F C B A F# C# D# G Ab D E", "demo.mid", "--track", "2"},
         "--track and --channel choose the notes of ROW's MIDI file"},
        {"across what is not there", {"find", "Bb F C B A F# C# D# G Ab D E", "demo.mid", "--across", "staves"},
         "--across"},
        {"an array without its forms", {"array", "Bb F C B A F# C# D# G Ab D E"}, "FORMS is needed"},
        {"an array of no form", {"array", "Bb F C B A F# C# D# G Ab D E", "P0 X3"}, "FORMS: \"X3\" is no form"},
        {"an array with a voice of no form", {"array", "Bb F C B A F# C# D# G Ab D E", "P0 ;; I5"},
         "FORMS: voice 2 has no form"},
        {"a duration of no sixteenths", {"array", "Bb F C B A F# C# D# G Ab D E", "P0", "--durations", "2 0"},
         "--durations"},
        {"two rhythms", {"array", "Bb F C B A F# C# D# G Ab D E", "P0", "--durations", "2", "--duration", "300"},
         "--duration"},
        {"forms and rotations", {"array", "Bb F C B A F# C# D# G Ab D E", "P0", "--rotational"}, "--rotational"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << "says where the usage is";
    }
    for (const char* command :
         {"devices", "row", "transform", "show", "matrix", "form", "analyse", "find", "array", "play", "render"}) {
        SCOPED_TRACE(command);
        const Outcome o = Run({command, "--help"});
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find(std::string("Usage: rsd ") + command), std::string::npos) << o.out;
    }
}

TEST_F(RsdCommand, EachValueOutOfItsRangeIsRefusedWithTwoBeforeAnyWork)
{
    Write(QString::fromStdString(Path("old.tnd")), "the old file");
    const QStringList before = Files();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* sentence; // the whole problem, between "rsd COMMAND: " and the pointer to --help
    };
    const Case cases[] = {
        {"an empty seed would not repeat", {"row", "--seed", "", "-o", "old.tnd"}, "--seed must not be empty"},
        {"an empty octave", {"row", "--octave", "", "-o", "old.tnd"}, "--octave must not be empty"},
        {"an empty picture", {"show", "demo.tnd", "--picture", ""},
         "--picture must name a .svg or .png file, not \"\""},
        {"an octave out of range", {"row", "--octave", "10", "-o", "old.tnd"},
         "--octave must be a whole number from 0 to 8, not \"10\""},
        {"a seed that is no number", {"transform", "demo.tnd", "--seed", "x", "-o", "old.tnd"},
         "--seed must be a whole number from 0 to 18446744073709551615, not \"x\""},
        {"a chance above 1", {"transform", "demo.tnd", "--shuffle", "1.5", "-o", "old.tnd"},
         "--shuffle PROBABILITY must be a chance from 0 to 1, not \"1.5\""},
        {"a count that is no number", {"transform", "demo.tnd", "--rotate-left", "two", "-o", "old.tnd"},
         "--rotate-left N must be a whole number from 0 to 2147483647, not \"two\""},
        {"bounds the wrong way round", {"transform", "demo.tnd", "--invert", "80", "40", "-o", "old.tnd"},
         "--invert LOW must not be above HIGH (80 > 40)"},
        {"an inversion bound past the notes", {"transform", "demo.tnd", "--invert", "0", "129", "-o", "old.tnd"},
         "--invert HIGH must be a pitch from 0 to 128 (a MIDI note + 1) or a note name from C-1 to G9, not \"129\""},
        {"a transposition past every note", {"transform", "demo.tnd", "--transpose", "128", "-o", "old.tnd"},
         "--transpose N must be a whole number from -127 to 127, not \"128\""},
        {"a variation of pitches past every note", {"transform", "demo.tnd", "--vary-pitches", "1000", "1000", "1",
                                                    "-o", "old.tnd"},
         "--vary-pitches UP must be a whole number from 0 to 127, not \"1000\""},
        {"a variation of velocities past every velocity",
         {"transform", "demo.tnd", "--vary-velocities", "0", "127", "1", "-o", "old.tnd"},
         "--vary-velocities DOWN must be a whole number from 0 to 126, not \"127\""},
        {"a variation of durations that is negative",
         {"transform", "demo.tnd", "--vary-durations", "-1", "0", "1", "-o", "old.tnd"},
         "--vary-durations UP must be a whole number from 0 to 2147483647, not \"-1\""},
        {"random rests for notes", {"transform", "demo.tnd", "--random-pitches", "0", "60", "-o", "old.tnd"},
         "--random-pitches LOW must be a pitch from 1 to 128 (a MIDI note + 1) or a note name from C-1 to G9, not "
         "\"0\""},
        {"a silent velocity", {"transform", "demo.tnd", "--random-velocities", "0", "127", "-o", "old.tnd"},
         "--random-velocities LOW must be a whole number from 1 to 127, not \"0\""},
        {"a step of 0", {"transform", "demo.tnd", "--random-durations", "100", "200", "0", "-o", "old.tnd"},
         "--random-durations STEP must be a whole number from 1 to 2147483647, not \"0\""},
        {"a tempo of 0", {"render", "demo.tnd", "--tempo", "0", "-o", "old.wav"},
         "--tempo must be a whole number from 1 to 2147483647, not \"0\""},
        {"a repeat count past 32 bits", {"play", "demo.tnd", "--repeat", "2147483648"},
         "--repeat must be a whole number from 0 to 2147483647, not \"2147483648\""},
        {"a playback transposition past every note", {"play", "demo.tnd", "--transpose", "-128"},
         "--transpose must be a whole number from -127 to 127, not \"-128\""},
        {"a negative device", {"play", "demo.tnd", "--device", "-1"},
         "--device must be a whole number from 0 to 2147483647, not \"-1\""},
        {"a format of no known kind", {"row", "--format", "wav", "-o", "-"}, "--format must be tnd or mid, not \"wav\""},
        {"a format that disagrees with OUT", {"transform", "demo.tnd", "--format", "mid", "-o", "old.tnd"},
         "--format mid disagrees with OUT \"old.tnd\"; give one or the other"},
        {"a file of no known kind", {"transform", "demo.tnd", "-o", "out.txt"},
         "OUT must be a .tnd, .mid, .midi, .musicxml, .xml or .ly file (or - where it may be), not \"out.txt\""},
        {"a rendering to no WAV file", {"render", "demo.tnd", "-o", "out.mp3"},
         "OUT must be a .wav file (or - for standard output), not \"out.mp3\""},
        {"a picture of no known kind", {"show", "demo.tnd", "--picture", "roll.gif"},
         "--picture must name a .svg or .png file, not \"roll.gif\""},
        {"a form of no known label", {"form", "0 1 2 3 4 5 6 7 8 9 T E", "Q5", "-o", "old.tnd"},
         "FORM must be P, I, R or RI, or M5P, M7P, M5I or M7I, with a level 0 to 11 (\"RI5\"), not \"Q5\""},
        {"a form's level past 11", {"form", "0 1 2 3 4 5 6 7 8 9 T E", "P12", "-o", "old.tnd"},
         "FORM must be P, I, R or RI, or M5P, M7P, M5I or M7I, with a level 0 to 11 (\"RI5\"), not \"P12\""},
        {"a form's octave past the notes", {"form", "0 1 2 3 4 5 6 7 8 9 T E", "P0", "--octave", "9", "-o", "old.tnd"},
         "--octave must be a whole number from 0 to 8, not \"9\""},
        {"a score's tempo too slow for its beats", {"export", "demo.tnd", "-o", "old.tnd.ly", "--bpm", "49"},
         "--bpm must be from 50 to 200, not 49"},
        {"a score's time signature of too many beats",
         {"export", "demo.tnd", "-o", "old.tnd.ly", "--time-signature", "65/4"},
         "--time-signature: a time signature has 1 to 64 beats a bar"},
        {"a notation of no picture kind", {"show", "demo.tnd", "--notation", "o.jpg"},
         "--notation must name a .png, .svg or .pdf file, not \"o.jpg\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run(c.arguments);
        EXPECT_EQ(o.status, 2);
        const std::string command = "rsd " + c.arguments[0];
        EXPECT_EQ(o.err, command + ": " + c.sentence + " (" + command + " --help shows the usage)\n");
        EXPECT_EQ(o.out, "") << "nothing shown, played or written";
        EXPECT_EQ(Files(), before) << "no file made";
        EXPECT_EQ(Bytes("old.tnd"), "the old file");
    }
}

// ---- Rests and the range of notes.

TEST_F(RsdCommand, RestsStayRestsThroughEveryPitchOperation)
{
    // Notes around rests, the rests of their own lengths.
    const Phrase tune{{61, 0, 65, 68, 0, 0, 73}, {400, 150, 400, 200, 250, 300, 800}, {80, 0, 90, 100, 0, 0, 110}};
    TMidiArray m(nullptr);
    Fill(m, tune);
    m.SaveToFile(Path("tune.tnd"));
    const std::vector<std::size_t> noteSlots{0, 2, 3, 6};
    // What the component makes of the notes alone, rests taken out.
    const auto onNotes = [&](const std::function<void(TMidiArray&)>& change, std::optional<uint64_t> seed = {}) {
        TMidiArray notes(nullptr);
        Fill(notes, {{61, 65, 68, 73}, {1, 1, 1, 1}, {1, 1, 1, 1}});
        if (seed)
            SeedRandom(*seed);
        change(notes);
        Phrase expected = tune;
        for (std::size_t k = 0; k < noteSlots.size(); ++k)
            expected.pitches[noteSlots[k]] = notes.Pitches[static_cast<int32_t>(k)];
        return expected;
    };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Phrase expected;
    };
    const Case cases[] = {
        {"transposed, the rests not", {"--transpose", "2"}, {{63, 0, 67, 70, 0, 0, 75}, tune.durations, tune.velocities}},
        {"transposed down", {"--transpose", "-12"}, {{49, 0, 53, 56, 0, 0, 61}, tune.durations, tune.velocities}},
        {"inverted across the rests, from note to note", {"--invert", "0", "128"},
         {{61, 0, 57, 54, 0, 0, 49}, tune.durations, tune.velocities}},
        {"inverted with note names for the bounds", {"--invert", "C4", "C5"},
         onNotes([](TMidiArray& n) { n.Invert(61, 73); })},
        {"varied", {"--seed", "11", "--vary-pitches", "3", "3", "1"},
         onNotes([](TMidiArray& n) { n.VaryPitches(3, 3, 1.0f); }, 11)},
        {"new random notes", {"--seed", "12", "--random-pitches", "C4", "C5"},
         onNotes([](TMidiArray& n) { n.RandomPitches(61, 73); }, 12)},
        {"reversed: each rest moves with its slot", {"--reverse"},
         {{73, 0, 0, 68, 65, 0, 61}, {800, 300, 250, 200, 400, 150, 400}, {110, 0, 0, 100, 90, 0, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = std::vector<std::string>{"transform", "tune.tnd", "-o", "out.tnd"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        TMidiArray out(nullptr);
        out.LoadFromFile(Path("out.tnd"));
        EXPECT_EQ(Of(out), c.expected);
    }
}

TEST_F(RsdCommand, ANoteTakenPastTheMidiNotesIsHeldThereAndCounted)
{
    TMidiArray low(nullptr);
    Fill(low, {{1, 0, 2, 3, 128}, {100, 100, 100, 100, 100}, {64, 64, 64, 64, 64}});
    low.SaveToFile(Path("edges.tnd"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int32_t> pitches; // after
        const char* says;
    };
    const Case cases[] = {
        {"a transposition down", {"--transpose", "-2"}, {1, 0, 1, 1, 126},
         "rsd transform: --transpose held 2 notes at C-1: notes range from C-1 to G9.\n"},
        {"a transposition up", {"--transpose", "1"}, {2, 0, 3, 4, 128},
         "rsd transform: --transpose held 1 note at G9: notes range from C-1 to G9.\n"},
        {"a variation downward, which made a rest of a note before", {"--seed", "1", "--vary-pitches", "0", "127", "1"},
         {}, "rsd transform: --vary-pitches held "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = std::vector<std::string>{"transform", "edges.tnd", "-o", "out.tnd"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.err.starts_with(c.says)) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        TMidiArray out(nullptr);
        out.LoadFromFile(Path("out.tnd"));
        const Phrase after = Of(out);
        if (!c.pitches.empty()) {
            EXPECT_EQ(after.pitches, c.pitches);
        }
        EXPECT_EQ(after.pitches[1], 0) << "the rest stays";
        for (std::size_t i : {0u, 2u, 3u, 4u}) {
            EXPECT_GE(after.pitches[i], 1) << "slot " << i << ": a note stays a note";
            EXPECT_LE(after.pitches[i], 128) << "slot " << i << ": and a MIDI note";
        }
    }
}

TEST_F(RsdCommand, ADurationTakenPastWhatPlaysIsHeldThereAndCounted)
{
    TMidiArray phrase(nullptr);
    Fill(phrase, {{61, 0, 65}, {100, 300, 30000}, {64, 64, 64}});
    phrase.SaveToFile(Path("durations.tnd"));
    constexpr int32_t kMax = INT32_MAX;
    const std::string top = " at 2147483647 ms: durations range from 5 ms to 2147483647 ms.\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int32_t> durations; // after; empty: not looked at
        std::string says;               // how standard error starts
    };
    const Case cases[] = {
        {"the fastest tempo takes every duration to the floor", {"--tempo", "2147483647"}, {5, 5, 5},
         "rsd transform: --tempo held 3 durations at 5 ms: durations range from 5 ms to 2147483647 ms.\n"},
        {"tempo 1 again and again, each time held that went past the top",
         {"--tempo", "1", "--tempo", "1", "--tempo", "1", "--tempo", "1"}, {kMax, kMax, kMax},
         "rsd transform: --tempo held 1 duration" + top + "rsd transform: --tempo held 3 durations" + top},
        {"a tempo that stays within says nothing", {"--tempo", "50"}, {200, 600, 60000}, ""},
        {"a variation, in the same words", {"--seed", "1", "--vary-durations", "0", "2147483647", "1"}, {},
         "rsd transform: --vary-durations held "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = std::vector<std::string>{"transform", "durations.tnd", "-o", "out.tnd"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(o.err.starts_with(c.says)) << o.err;
        if (c.says.empty()) {
            EXPECT_EQ(o.err, "");
        }
        TMidiArray out(nullptr);
        out.LoadFromFile(Path("out.tnd"));
        if (!c.durations.empty()) {
            EXPECT_EQ(Of(out).durations, c.durations);
        }
    }
}

// ---- Rendering.

static_assert(std::numeric_limits<long double>::digits == 64, "the tempo rule is in extended precision");

// A duration at a tempo by the playback's rule: ((1 / T) x 100) x D in
// extended precision, truncated, at least 5 ms.
int64_t PlayedMs(int32_t duration, int32_t tempo)
{
    long double q = 1.0L / tempo;
    q = q * 100;
    const auto ms = static_cast<int64_t>(q * duration);
    return std::max<int64_t>(ms, 5);
}

// The left channel of a 16-bit stereo WAV file at 48 kHz.
std::vector<float> LeftChannel(const std::string& wav)
{
    const auto le = [&](std::size_t at, int size) {
        uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(wav.at(at + static_cast<std::size_t>(i)));
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_EQ(le(22, 2), 2u);
    EXPECT_EQ(le(24, 4), 48000u);
    EXPECT_EQ(le(34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    std::vector<float> left;
    for (std::size_t at = 44; at + 4 <= wav.size(); at += 4)
        left.push_back(static_cast<int16_t>(le(at, 2)));
    return left;
}

// Where `sound` begins in `audio`, searched from `from` to `to`: the offset at
// which the two correlate best (normalised), a matched filter.
long BestMatch(const std::vector<float>& audio, const std::vector<float>& sound, long from, long to)
{
    double soundNorm = 0;
    for (float s : sound)
        soundNorm += double(s) * s;
    long best = -1;
    double bestScore = -2;
    for (long k = std::max(0L, from); k <= to && k + long(sound.size()) <= long(audio.size()); ++k) {
        double dot = 0, norm = 0;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const double a = audio[static_cast<std::size_t>(k) + i];
            dot += a * sound[i];
            norm += a * a;
        }
        const double score = dot / std::sqrt(norm * soundNorm + 1e-30);
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

TEST_F(RsdCommand, ARenderingSoundsEachNoteWhereThePlaybackSendsIt)
{
    constexpr long kFramesPerMs = 48;
    constexpr long kHalf = 512; // frames either side of a change of note
    constexpr long kSearch = 25 * kFramesPerMs;
    for (int32_t tempo : {100, 125}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        const Outcome o = Run({"render", "demo.tnd", "--tempo", std::to_string(tempo), "-o", "demo.wav"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<float> audio = LeftChannel(Bytes("demo.wav"));

        std::vector<int64_t> moments{0}; // ms
        for (int32_t i = 0; i <= 50; ++i)
            moments.push_back(moments.back() + PlayedMs(150 + 10 * i, tempo));
        for (int32_t i = 1; i <= 50; ++i) {
            const auto note = [](int32_t n) { return static_cast<uint8_t>(39 + n); };
            const auto velocity = [](int32_t n) { return static_cast<uint8_t>(75 + n); };
            // Notes i - 1 and i alone, a duration apart: what the change from
            // one to the next sounds like. The first starts as far into a
            // 64-frame block as in the phrase, since FluidSynth starts each
            // note at a block's start.
            const long frame = static_cast<long>(moments[static_cast<std::size_t>(i)]) * kFramesPerMs;
            const long before = static_cast<long>(moments[static_cast<std::size_t>(i) - 1]) * kFramesPerMs;
            const long phase = before % 64;
            const platform::Nanos first(phase * 1'000'000'000 / 48000); // a hair before frame `phase`
            const platform::Nanos change = first + (frame - before) * 1'000'000ns / kFramesPerMs;
            const auto pair = devices::RenderMessages({{first, {0x90, note(i - 1), velocity(i - 1)}, 3},
                                                        {change, {0x80, note(i - 1), 0}, 3},
                                                        {change, {0x90, note(i), velocity(i)}, 3}},
                                                       change + 20ms)
                                  .left;
            const long at = phase + (frame - before);
            const std::vector<float> sound(pair.begin() + (at - kHalf), pair.begin() + (at + kHalf));

            const long found = BestMatch(audio, sound, frame - kHalf - kSearch, frame - kHalf + kSearch) + kHalf;
            EXPECT_GE(found, frame) << "note " << i;
            EXPECT_LT(found, frame + 64) << "note " << i;
        }
        EXPECT_EQ(long(audio.size()), (static_cast<long>(moments.back()) + 2000) * kFramesPerMs);
    }
}

TEST_F(RsdCommand, APlaybackTranspositionMovesTheNotesAndLeavesTheRestsSilent)
{
    // Notes around a long rest: moved by --transpose, the rest must not
    // become a note. The same phrase transposed first by transform, then
    // rendered as it stands, is what the rendering must sound like.
    TMidiArray phrase(nullptr);
    for (int32_t pitch : {61, 66, 61})
        phrase.AddNote(pitch, 400, 100);
    phrase.Durations[1] = 1500;
    phrase.Pitches[1] = 0;
    phrase.SaveToFile(Path("rest.tnd"));
    for (const char* semitones : {"12", "-20"}) {
        SCOPED_TRACE(semitones);
        ASSERT_EQ(Run({"render", "rest.tnd", "--transpose", semitones, "-o", "played.wav"}).status, 0);
        ASSERT_EQ(Run({"transform", "rest.tnd", "--transpose", semitones, "-o", "moved.tnd"}).status, 0);
        ASSERT_EQ(Run({"render", "moved.tnd", "-o", "moved.wav"}).status, 0);
        EXPECT_TRUE(Bytes("played.wav") == Bytes("moved.wav"));
    }
}

} // namespace
