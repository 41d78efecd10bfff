// rsd export and rsd show --notation, run as a user runs them: the files
// against the component called directly, the options, the messages.

#include "Fixtures.h"
#include "ProcessScan.h"
#include "formats/Notation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace testing_support;

namespace {

using namespace std::chrono_literals;

// What a folder holds, hidden entries too.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        names.push_back(name.toStdString());
    return names;
}

std::string CommandOf(pid_t pid)
{
    const std::string name = ProcFile("/proc/" + std::to_string(pid) + "/comm");
    return name.substr(0, name.find('\n'));
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

class RsdExport : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    QTemporaryDir folder;
    TMidiArray demo{nullptr};

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        FillDemo(demo);
        demo.SaveToFile(Path("demo.tnd"));
    }

    std::string Path(const std::string& name) const
    {
        return (folder.path() + "/" + QString::fromStdString(name)).toStdString();
    }
    std::string Bytes(const std::string& name) const
    {
        QFile file(QString::fromStdString(Path(name)));
        if (!file.open(QIODevice::ReadOnly))
            return "(no file " + name + ")";
        return file.readAll().toStdString();
    }
    bool Exists(const std::string& name) const { return QFile::exists(QString::fromStdString(Path(name))); }

    Outcome Run(const std::vector<std::string>& arguments, const QString& path = {},
                const QString& temporary = {})
    {
        QStringList args;
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        QProcess rsd;
        rsd.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JACK_NO_START_SERVER", "1");
        if (!path.isNull())
            environment.insert("PATH", path);
        if (!temporary.isNull())
            environment.insert("TMPDIR", temporary);
        rsd.setProcessEnvironment(environment);
        rsd.start(RSD_PROGRAM, args);
        if (!rsd.waitForFinished(240000))
            return {};
        return {rsd.exitCode(), rsd.readAllStandardOutput().toStdString(),
                rsd.readAllStandardError().toStdString()};
    }

    static formats::NotationOptions Titled(formats::NotationOptions o = {})
    {
        o.title = "demo.tnd";
        return o;
    }
};

TEST_F(RsdExport, WritesWhatTheComponentWrites)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        formats::NotationOptions expected;
        bool lilypond;
    };
    formats::NotationOptions slow;
    slow.beat = 667;
    slow.time = {3, 4};
    slow.spelling = formats::SpellingRule::ByDirection;
    formats::NotationOptions flats;
    flats.spelling = formats::SpellingRule::Flats;
    const Case cases[] = {
        {"MusicXML with the chosen beat", {}, "demo.musicxml", Titled(), false},
        {"LilyPond", {}, "demo.ly", Titled(), true},
        {"--bpm, --time-signature, --spelling auto", {"--bpm", "90", "--time-signature", "3/4", "--spelling", "auto"},
         "slow.musicxml", Titled(slow), false},
        {"--flats", {"--flats"}, "flats.ly", Titled(flats), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"export", "demo.tnd", "-o", c.out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome o = Run(arguments);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Bytes(c.out), c.lilypond ? demo.LilyPondText(c.expected) : demo.MusicXmlText(c.expected));
    }
    // Standard output, by --format.
    const Outcome o = Run({"export", "demo.tnd", "-o", "-", "--format", "ly", "--title", "Demo"});
    EXPECT_EQ(o.status, 0) << o.err;
    formats::NotationOptions titled;
    titled.title = "Demo";
    EXPECT_EQ(o.out, demo.LilyPondText(titled));
}

TEST_F(RsdExport, SaysTheQuantisationErrorOnlyWhenThereIsOne)
{
    TMidiArray row(nullptr);
    for (int32_t p = 61; p <= 72; ++p)
        row.AddNote(p, 500, 80);
    row.SaveToFile(Path("row.tnd"));
    const Outcome exact = Run({"export", "row.tnd", "-o", "row.musicxml"});
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.err, "");
    row.Durations[3] = 530; // every later onset 30 ms late at 120 bpm
    row.SaveToFile(Path("late.tnd"));
    const Outcome late = Run({"export", "late.tnd", "-o", "late.musicxml", "--bpm", "120"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.err, "rsd export: onsets moved by up to 30.00 ms to the grid (a quarter note is 500 ms)\n");
}

TEST_F(RsdExport, RefusesBadValuesInOneLineWritingNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"an output of no score kind", {"-o", "x.tnd"},
         "OUT must be a .mid, .midi, .musicxml, .xml or .ly file (or -), not \"x.tnd\""},
        {"a spelling rule", {"-o", "x.ly", "--spelling", "up"}, "--spelling must be sharps, flats or auto"},
        {"flats against sharps", {"-o", "x.ly", "--flats", "--spelling", "sharps"}, "say different things"},
        {"a time signature", {"-o", "x.ly", "--time-signature", "3/5"}, "--time-signature:"},
        {"a tempo outside the beats", {"-o", "x.ly", "--bpm", "300"}, "--bpm must be from 50 to 200, not 300"},
        {"a format for -", {"-o", "-", "--format", "pdf"}, "--format must be mid, musicxml or ly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"export", "demo.tnd"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome o = Run(arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(Exists("x.ly") || Exists("x.tnd"));
    }
}

TEST_F(RsdExport, TakesTheNotesOfAMidiFileAsEveryCommandThatReadsOne)
{
    demo.SaveToMidiFile(Path("demo.mid"));
    const Outcome all = Run({"export", "demo.mid", "-o", "all.ly"});
    EXPECT_EQ(all.status, 0) << all.err;
    // The notes an import takes are a phrase, written as the phrase is.
    const Outcome channel = Run({"export", "demo.mid", "--channel", "1", "--chord", "lowest", "-o", "one.ly"});
    EXPECT_EQ(channel.status, 0) << channel.err;
    ASSERT_EQ(Run({"export", "demo.tnd", "--title", "demo.mid", "-o", "tnd.ly"}).status, 0);
    EXPECT_EQ(Bytes("one.ly"), Bytes("tnd.ly"));
    const Outcome none = Run({"export", "demo.mid", "--channel", "2", "-o", "none.ly"});
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_NE(none.err.find("no notes on channel 2; notes are on channel 1"), std::string::npos) << none.err;
    EXPECT_FALSE(Exists("none.ly"));
    const Outcome track = Run({"export", "demo.mid", "--track", "2", "-o", "x.ly"});
    EXPECT_EQ(track.status, 1);
    EXPECT_NE(track.err.find("there is no track 2"), std::string::npos) << track.err;
    EXPECT_FALSE(Exists("x.ly"));
}

TEST_F(RsdExport, AScoreOfMoreThanItsBytesIsRefusedBeforeAByteIsWritten)
{
    // 4.8 kB of phrase: 400 notes of 42 hours, whole notes tied across 64/1.
    TMidiArray wide(nullptr);
    for (int32_t i = 0; i < 400; ++i)
        wide.AddNote(40 + i % 50, 150'000'000, 80);
    wide.SaveToFile(Path("wide.tnd"));
    for (const std::string out : {"wide.musicxml", "-"}) {
        SCOPED_TRACE(out);
        const Outcome o = Run({"export", "wide.tnd", "--time-signature", "64/1", "-o", out, "--format", "musicxml"});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.starts_with("rsd export: The score would be ")) << o.err;
        EXPECT_TRUE(o.err.ends_with(" of MusicXML; a score file holds 1000000000 bytes (1 GB) at most\n")) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(Exists("wide.musicxml"));
    }
}

TEST_F(RsdExport, ShowNotationEngravesWithLilyPond)
{
    const Outcome wrong = Run({"show", "demo.tnd", "--notation", "score.txt"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--notation must name a .png, .svg or .pdf file"), std::string::npos) << wrong.err;

    // Where lilypond cannot be found, one sentence says which package has it.
    const Outcome missing = Run({"show", "demo.tnd", "--notation", "score.svg"}, folder.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "rsd show: --notation needs lilypond, which Debian's package lilypond provides.\n");
    EXPECT_FALSE(Exists("score.svg"));

    if (QStandardPaths::findExecutable("lilypond").isEmpty())
        GTEST_SKIP() << "lilypond is not installed (Debian's lilypond; scripts/install-deps test installs it)";
    struct Case {
        const char* name;
        std::string magic;
    };
    const Case cases[] = {{"score.png", "\x89PNG"}, {"score.svg", "<svg"}, {"score.pdf", "%PDF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run({"show", "demo.tnd", "--notation", c.name});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Bytes(c.name).substr(0, c.magic.size()), c.magic);
    }
}

TEST_F(RsdExport, ShowNotationRefusesAScoreLongerThanLilyPondIsGiven)
{
    if (QStandardPaths::findExecutable("lilypond").isEmpty())
        GTEST_SKIP() << "lilypond is not installed (Debian's lilypond; scripts/install-deps test installs it)";
    struct Case {
        const char* name;
        int32_t notes, duration; // ms; pitches from C4 up
        const char* what;
        int64_t has, most;
    };
    const Case cases[] = {
        {"three notes of 55 hours, 48 bytes", 3, 200'000'000, "bars", 146485, 1000},
        {"one bar past the most: a whole note a bar", 1001, 4000, "bars", 1001, 1000},
        {"sixteenths past the most notes, in fewer bars", 12016, 125, "notes and rests", 12016, 12000},
    };
    ASSERT_TRUE(QDir(folder.path()).mkdir("tmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray phrase(nullptr);
        for (int32_t i = 0; i < c.notes; ++i)
            phrase.AddNote(61 + i % 12, c.duration, 80);
        // The score is what the case says: its bars, or its notes and rests
        // (a <note> of MusicXML each).
        const int64_t bars = formats::LayOutNotation(phrase::ViewOf(phrase), {}).bars;
        if (std::string_view(c.what) == "bars") {
            ASSERT_EQ(bars, c.has);
        } else {
            ASSERT_LE(bars, 1000);
            const std::string xml = phrase.MusicXmlText({});
            int64_t notes = 0;
            for (std::size_t at = 0; (at = xml.find("<note", at)) != std::string::npos; at += 5)
                notes += xml[at + 5] == '>' || xml[at + 5] == ' ';
            ASSERT_EQ(notes, c.has);
        }
        const std::string name = std::to_string(c.has) + ".tnd";
        phrase.SaveToFile(Path(name));
        const Outcome o = Run({"show", name, "--notation", "long.png"}, {}, folder.path() + "/tmp");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "rsd show: The score has " + std::to_string(c.has) + " " + c.what +
                             ", and --notation engraves " + std::to_string(c.most) +
                             " at most; rsd export writes the score as MusicXML or LilyPond for a notation program.\n");
        EXPECT_EQ(o.out, "") << "refused before the notes are listed";
        EXPECT_FALSE(Exists("long.png"));
        EXPECT_EQ(Entries(Path("tmp")), std::vector<std::string>{});
    }
}

TEST_F(RsdExport, ShowNotationStopsALilyPondThatNeedsMoreThanItsMemory)
{
    // A lilypond that takes 1.6 GB at once and then waits.
    ASSERT_TRUE(QDir(folder.path()).mkdir("bin"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("tmp"));
    {
        std::ofstream fake(Path("bin/lilypond"));
        fake << "#!/bin/sh\nexec /usr/bin/python3 -c \"x = b'a' * 1600000000; import time; time.sleep(120)\"\n";
    }
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(Path("bin/lilypond")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const Outcome o = Run({"show", "demo.tnd", "--notation", "demo.png"}, folder.path() + "/bin", folder.path() + "/tmp");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "rsd show: lilypond needed more than 1.5 GB of memory, the most --notation allows; rsd export "
                     "writes the score as MusicXML or LilyPond for a notation program instead.\n");
    EXPECT_FALSE(Exists("demo.png"));
    EXPECT_EQ(ProcessesAt(Path("tmp")), std::vector<pid_t>{});
    EXPECT_EQ(Entries(Path("tmp")), std::vector<std::string>{});
}

// Ctrl-C, a closed terminal, kill and Ctrl-\\ while lilypond engraves: rsd
// ends as the signal ends a program, and neither lilypond (nor what it
// started) nor a temporary file or folder, of ours or of its own, is left.
TEST_F(RsdExport, ASignalDuringNotationEndsLilyPondAndLeavesNoTemporaryFolder)
{
    if (QStandardPaths::findExecutable("lilypond").isEmpty())
        GTEST_SKIP() << "lilypond is not installed (Debian's lilypond; scripts/install-deps test installs it)";
    // Seconds of engraving: bars of whole notes tied across, lilypond's
    // dearest, within the bars it is given.
    TMidiArray tied(nullptr);
    tied.AddNote(61, 300 * 4096, 80);
    ASSERT_GT(formats::LayOutNotation(phrase::ViewOf(tied), {}).bars, 200);
    tied.SaveToFile(Path("tied.tnd"));
    const std::string temporary = Path("tmp");
    ASSERT_TRUE(QDir(folder.path()).mkdir("tmp"));

    // rsd with these signals as a program receives them from a shell, and no
    // core file.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR="))
            environment.emplace_back(*e);
    environment.push_back("TMPDIR=" + temporary);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = RSD_PROGRAM, out = Path("tied.png");
    std::vector<std::string> words{program, "show", Path("tied.tnd"), "--notation", out};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const rlimit noCore{0, core.rlim_max};
    ::setrlimit(RLIMIT_CORE, &noCore);

    for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, ours;
        sigemptyset(&none);
        sigemptyset(&ours);
        for (const int s : {SIGINT, SIGHUP, SIGTERM, SIGQUIT})
            sigaddset(&ours, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &ours);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t rsd = 0;
        ASSERT_EQ(posix_spawn(&rsd, program.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);

        // Once lilypond has engraved for a moment.
        const auto engraving = [&] {
            for (const pid_t p : ProcessesAt(temporary))
                if (CommandOf(p) == "lilypond")
                    return true;
            return false;
        };
        for (int i = 0; i < 3000 && !engraving(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(engraving()) << "no lilypond";
        std::this_thread::sleep_for(200ms);
        ::kill(rsd, signal);
        int status = 0;
        for (int i = 0; i < 3000 && ::waitpid(rsd, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;

        EXPECT_EQ(ProcessesAt(temporary), std::vector<pid_t>{});
        EXPECT_EQ(Entries(temporary), std::vector<std::string>{});
        EXPECT_FALSE(Exists("tied.png"));
        // What a failure left is ended, so that the next case starts clean.
        ::kill(rsd, SIGKILL);
        ::waitpid(rsd, nullptr, 0);
        for (const pid_t p : ProcessesAt(temporary))
            ::kill(p, SIGKILL);
        QDir(QString::fromStdString(temporary)).removeRecursively();
        QDir(folder.path()).mkdir("tmp");
    }
    ::setrlimit(RLIMIT_CORE, &core);
}

} // namespace
