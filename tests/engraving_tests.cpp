// The engraver's run for rsd show --notation, with small programs of the
// shell in lilypond's place: what it gives back, its limits, and that
// nothing it started or made outlasts it. (Its signals are tested through
// rsd itself, in rsd_export_tests.)

#include "cli/Engraving.h"
#include "platform/FileIO.h"

#include "ProcessScan.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

using testing_support::ProcessesAt;

namespace {

using namespace std::chrono_literals;

constexpr cli::EngravingLimits kRoomy{60s, 1'000'000'000};

// A program of the shell: sh -c SCRIPT.
cli::Engraving::Result RunShell(cli::Engraving& engraving, const std::string& script,
                                const cli::EngravingLimits& limits = kRoomy)
{
    return engraving.Run("/bin/sh", {"-c", script}, limits);
}

TEST(Engraving, RunsInAFolderOfItsOwnAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string output; // how it ends
    };
    const Case cases[] = {
        {"its status and its last words, from either output", "echo first; echo last >&2; exit 3", 3,
         "first\nlast\n"},
        {"in the folder, which is its TMPDIR, with nothing to read",
         "test \"$PWD\" = \"$TMPDIR\" && echo made > \"$TMPDIR/own\" && cat && echo here", 0, "here\n"},
        {"what it left running is ended", "sleep 60 & echo started", 0, "started\n"},
        {"ended by a signal", "kill -KILL $$", 128 + 9, ""},
        {"only the end of a long output is kept", "head -c 100000 /dev/zero | tr '\\0' a; echo; echo end", 0,
         "aaaa\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder;
        {
            cli::Engraving engraving;
            folder = engraving.Folder();
            ASSERT_TRUE(std::filesystem::is_directory(folder));
            const cli::Engraving::Result result = RunShell(engraving, c.script);
            EXPECT_EQ(result.status, c.status) << result.output;
            EXPECT_TRUE(result.output.ends_with(c.output)) << result.output;
            EXPECT_LE(result.output.size(), 16u * 1024);
            EXPECT_EQ(ProcessesAt(folder), std::vector<pid_t>{});
        }
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(Engraving, PastALimitEverythingItStartedIsEndedAndTheLimitNamed)
{
    // Writing 200 MB touches every page of it.
    const std::string python = "python3 -c \"x = b'a' * 200000000; import time; time.sleep(60)\"";
    struct Case {
        const char* name;
        std::string script;
        cli::EngravingLimits limits;
        std::string said;
    };
    const Case cases[] = {
        {"its time", "sleep 60", {300ms, 1'000'000'000}, "sh took longer than 0.3 s"},
        {"its time, while it writes without pause", "yes", {300ms, 1'000'000'000}, "sh took longer than 0.3 s"},
        {"its memory", "exec " + python, {60s, 50'000'000}, "sh needed more than 50 MB of memory"},
        {"the memory of what it started", python + "; true", {60s, 50'000'000},
         "sh needed more than 50 MB of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder;
        {
            cli::Engraving engraving;
            folder = engraving.Folder();
            std::optional<std::string> said;
            try {
                RunShell(engraving, c.script, c.limits);
            } catch (const cli::EngravingStopped& stopped) {
                said = stopped.what();
            }
            EXPECT_EQ(said.value_or("(not stopped)"), c.said);
            EXPECT_EQ(ProcessesAt(folder), std::vector<pid_t>{});
        }
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(Engraving, HoldsWhateverTheProgramItIsInWasStartedWith)
{
    struct Case {
        const char* name;
        const char* tmpdir; // nullptr: as it is
        bool ignoreChildren;
    };
    const Case cases[] = {
        {"a TMPDIR relative to where it works", ".", false},
        {"SIGCHLD ignored, so that no child would be waited for", nullptr, true},
    };
    const std::string tmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tmpdir != nullptr)
            ::setenv("TMPDIR", c.tmpdir, 1);
        struct sigaction before {};
        struct sigaction ignored {};
        ignored.sa_handler = c.ignoreChildren ? SIG_IGN : SIG_DFL;
        ::sigaction(SIGCHLD, &ignored, &before);
        {
            cli::Engraving engraving;
            EXPECT_TRUE(engraving.Folder().starts_with('/')) << engraving.Folder();
            const auto result = RunShell(engraving, "sleep 0.2; test \"$PWD\" = \"$TMPDIR\" && echo here; exit 3");
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.output, "here\n");
        }
        ::sigaction(SIGCHLD, &before, nullptr);
        if (tmpdir.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
    }
}

TEST(Engraving, AProgramThatCannotStartIsAnErrorOfItsName)
{
    std::string folder;
    {
        cli::Engraving engraving;
        folder = engraving.Folder();
        try {
            engraving.Run("/nonexistent/lilypond", {}, kRoomy);
            ADD_FAILURE() << "ran";
        } catch (const platform::EInOutError& e) {
            EXPECT_STREQ(e.what(), "Cannot run \"/nonexistent/lilypond\": No such file or directory");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // And one at a time: the next one is made once the last has gone.
    cli::Engraving next;
    EXPECT_THROW(cli::Engraving(), std::logic_error);
}

} // namespace
