// The dump file: its bytes, the question and dialog paths, failures that
// must leave the previous file whole, and reading it back.

#include "AllocationProbe.h"
#include "FileFixtures.h"

#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace testing_support;

namespace {

std::vector<int32_t> RecordsOf(const fs::path& file)
{
    const std::string bytes = Contents(file);
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::vector<int32_t> out;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = v << 8 | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
        out.push_back(static_cast<int32_t>(v));
    }
    return out;
}

const platform::FileDialogSetup kDumpDialog{"Morvane Memory Dump|*.tnd", "tnd", true};

class DumpTest : public FolderTest {
protected:
    platform::ScriptedPrompts prompts;
    platform::PromptService::Scope promptsScope{prompts};
    TMidiArray m{nullptr};
};

TEST_F(DumpTest, TheFileHoldsTheThreeArraysAsLittleEndianRecords)
{
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> fill;
        std::vector<int32_t> records;
    };
    std::vector<int32_t> demo;
    for (int32_t base : {40, 150, 75}) {
        demo.push_back(51);
        for (int32_t i = 0; i <= 50; ++i)
            demo.push_back(base + (base == 150 ? 10 * i : i));
    }
    const Case cases[] = {
        {"fresh component", [](TMidiArray&) {}, {2, 0, 0, 2, 1, 0, 2, 0, 0}},
        {"after Clear", [](TMidiArray& a) { a.Clear(); }, {1, 0, 1, 10, 1, 0}},
        {"the demo phrase", [](TMidiArray& a) { FillDemo(a); }, demo},
        {"negative values", [](TMidiArray& a) { a.AddNote(-2, INT32_MIN, 1); }, {2, -2, 0, 2, INT32_MIN, 0, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray phrase(nullptr);
        c.fill(phrase);
        phrase.SaveToFile("out.tnd");
        EXPECT_EQ(RecordsOf(dir / "out.tnd"), c.records);
        EXPECT_EQ(fs::file_size(dir / "out.tnd"), 4 * c.records.size());
        fs::remove(dir / "out.tnd");
    }
    FillDemo(m);
    m.SaveToFile("demo.tnd");
    EXPECT_EQ(fs::file_size(dir / "demo.tnd"), 624u);
}

TEST_F(DumpTest, QuestionAndDialogPaths)
{
    const std::string question = "Do you want to over-write the file?";
    struct Case {
        const char* name;
        std::vector<std::string> existing; // files there before, each holding "old"
        std::string fileName;
        std::vector<bool> answers;
        std::vector<std::optional<std::string>> choices;
        std::vector<std::string> asked;
        std::string written; // the file that then holds the phrase; "" for none
    };
    const Case cases[] = {
        {"prompt, no such file: the dialog at once", {}, "prompt", {}, {"chosen.tnd"}, {"dialog"}, "chosen.tnd"},
        {"prompt exists, answered No: dialog follows", {"prompt"}, "prompt", {false}, {"chosen.tnd"},
         {question, "dialog"}, "chosen.tnd"},
        {"prompt exists, answered Yes: dialog follows", {"prompt"}, "prompt", {true}, {"chosen.tnd"},
         {question, "dialog"}, "chosen.tnd"},
        {"Prompt is an ordinary name", {}, "Prompt", {}, {}, {}, "Prompt"},
        {"PROMPT existing is an ordinary existing file", {"PROMPT"}, "PROMPT", {true}, {}, {question}, "PROMPT"},
        {"existing file answered Yes: overwritten without a dialog", {"song.tnd"}, "song.tnd", {true}, {},
         {question}, "song.tnd"},
        {"existing file answered No: the dialog opens", {"song.tnd"}, "song.tnd", {false}, {"other.tnd"},
         {question, "dialog"}, "other.tnd"},
        {"cancelled with no prompt file: prompt is created", {}, "prompt", {}, {std::nullopt}, {"dialog"}, "prompt"},
        {"cancelled after Yes to replacing prompt: prompt is replaced", {"prompt"}, "prompt", {true}, {std::nullopt},
         {question, "dialog"}, "prompt"},
        {"cancelled after No to replacing prompt: nothing written", {"prompt"}, "prompt", {false}, {std::nullopt},
         {question, "dialog"}, ""},
        {"cancelled when the question was about another file: prompt kept", {"song.tnd", "prompt"}, "song.tnd",
         {false}, {std::nullopt}, {question, "dialog"}, ""},
    };
    FillDemo(m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.existing)
            Write(dir / f, "old");
        platform::ScriptedPrompts script;
        for (bool a : c.answers)
            script.Answer(a);
        for (const auto& choice : c.choices)
            script.Choose(choice);
        platform::PromptService::Scope scope(script);

        m.SaveToFile(c.fileName);

        EXPECT_EQ(script.asked, c.asked);
        if (!c.written.empty()) {
            EXPECT_EQ(fs::file_size(dir / c.written), 624u);
        }
        for (const auto& f : c.existing) {
            if (f != c.written) {
                EXPECT_EQ(Contents(dir / f), "old") << f;
            }
        }
        for (const auto& d : script.dialogs)
            EXPECT_EQ(d, kDumpDialog);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
    }
}

// Each failure raises the system's reason and leaves the old file whole,
// with no temporary file left beside it.
class DumpFailureTest : public DumpTest {
protected:
    void SetUp() override
    {
        DumpTest::SetUp();
        FillDemo(m);
        prompts.Answer(true);
    }
    void ExpectFailure(const std::string& target, const std::string& reason)
    {
        try {
            m.SaveToFile(target);
            ADD_FAILURE() << "no error raised";
        } catch (const platform::EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
        }
        EXPECT_EQ(m.HighIndex, 50);
    }
};

TEST_F(DumpFailureTest, ATargetThatIsAFolder)
{
    fs::create_directory(dir / "song.tnd");
    ExpectFailure("song.tnd", "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "song.tnd"));
    EXPECT_EQ(Folder(), std::vector<std::string>{"song.tnd"});
}

TEST_F(DumpFailureTest, AFileSizeLimitReachedPartWay)
{
    Write(dir / "song.tnd", "old");
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100; // the dump needs 624 bytes
    setrlimit(RLIMIT_FSIZE, &limited);
    ExpectFailure("song.tnd", "File too large");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(Contents(dir / "song.tnd"), "old");
    EXPECT_EQ(Folder(), std::vector<std::string>{"song.tnd"});
}

TEST_F(DumpFailureTest, AFolderWithoutWritePermissionAsAnUnprivilegedUser)
{
    // A file nobody may write, a file anyone may write, and a new name, in a
    // folder where nobody but root may create files (its owner neither, for
    // a run that is not root's).
    Write(dir / "locked.tnd", "old");
    Write(dir / "open.tnd", "old");
    ASSERT_EQ(chmod((dir / "locked.tnd").c_str(), 0444), 0);
    ASSERT_EQ(chmod((dir / "open.tnd").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    struct Case {
        const char* name;
        std::string file;
        std::string outcome; // "" saved
    };
    const Case cases[] = {
        {"a file the user may not write: refused", "locked.tnd", "Cannot save \"locked.tnd\": Permission denied"},
        {"a new file: refused", "new.tnd", "Cannot save \"new.tnd\": Permission denied"},
        {"a file the user may write: written in place", "open.tnd", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = AsUnprivilegedUser([&] {
            platform::ScriptedPrompts yes;
            yes.Answer(true);
            platform::PromptService::Scope scope(yes);
            m.SaveToFile(c.file);
            return std::string();
        });
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
        EXPECT_EQ(outcome.empty(), c.outcome.empty()) << outcome;
    }
    EXPECT_EQ(Contents(dir / "locked.tnd"), "old");
    EXPECT_EQ(fs::file_size(dir / "open.tnd"), 624u);
    EXPECT_EQ(RecordsOf(dir / "open.tnd")[1], 40);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"locked.tnd", "open.tnd"}));
}

// ---- Reading back.

class LoadTest : public DumpTest {
protected:
    void ExpectUnchanged(const Phrase& before, int32_t highBefore)
    {
        EXPECT_EQ(Of(m), before);
        EXPECT_EQ(m.HighIndex, highBefore);
    }
};

TEST_F(LoadTest, SavedPhrasesComeBackExactly)
{
    struct Case {
        const char* name;
        Phrase phrase;
    };
    Phrase demo;
    for (int32_t p = 40; p <= 90; ++p) {
        demo.pitches.push_back(p);
        demo.durations.push_back(10 * p - 250);
        demo.velocities.push_back(p + 35);
    }
    const Case cases[] = {
        {"the demo phrase", demo},
        {"a cleared phrase", {{0}, {10}, {0}}},
        {"a fresh component's two empty slots", {{0, 0}, {1, 0}, {0, 0}}},
        {"extreme values", {{INT32_MIN, INT32_MAX, -1, 0}, {INT32_MAX, INT32_MIN, 0, -5}, {-1, 256, INT32_MIN, 1}}},
        {"a million notes", RandomPhrase(1'000'000, {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX},
                                         {INT32_MIN, INT32_MAX})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray saved(nullptr);
        Fill(saved, c.phrase);
        saved.SaveToFile("round.tnd");
        // The loading component held another phrase, shared with a third.
        TMidiArray sharer(nullptr);
        m.Clear();
        FillDemo(m);
        m.AssignTo(&sharer);
        m.LoadFromFile("round.tnd");
        EXPECT_EQ(Of(m), c.phrase);
        EXPECT_EQ(m.HighIndex, static_cast<int32_t>(c.phrase.pitches.size()) - 1);
        EXPECT_EQ(sharer.HighIndex, 50);
        EXPECT_EQ(Of(sharer).pitches, Range(40, 90)) << "the sharer keeps the old arrays";
        fs::remove(dir / "round.tnd");
    }
}

TEST_F(LoadTest, PromptAsksWithAnOpenDialog)
{
    Fill(m, {{61, 62}, {100, 200}, {90, 91}});
    m.SaveToFile("two.tnd");
    m.Clear();
    FillDemo(m);
    const Phrase demo = Of(m);

    prompts.Choose(std::nullopt); // cancelled: no change, no error
    m.LoadFromFile("prompt");
    ExpectUnchanged(demo, 50);

    prompts.Choose("two.tnd");
    m.LoadFromFile("prompt");
    EXPECT_EQ(Of(m), (Phrase{{61, 62}, {100, 200}, {90, 91}}));
    EXPECT_EQ(prompts.asked, (std::vector<std::string>{"open dialog", "open dialog"}));
    EXPECT_EQ(prompts.dialogs.back(), (platform::FileDialogSetup{"Morvane Memory Dump|*.tnd", "tnd", false}));
}

TEST_F(LoadTest, ABrokenFileRaisesNamesTheProblemAndChangesNothing)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;
    };
    const std::string twoSlots = Records({2, 61, 62, 2, 100, 200, 2, 90, 91});
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"shorter than a count", std::string("\x02\x00", 2), "too short to hold a count (2 bytes)"},
        {"a count of 0", Records({0, 0, 0}), "the count of pitches is 0"},
        {"a negative count", Records({-1, 1, 1, 1, 1, 1, 1, 1, 1}), "the count of pitches is -1"},
        {"a count of 2^31 - 1 in 36 bytes", Records({INT32_MAX, 0, 0, 2, 0, 0, 2, 0, 0}),
         "36 bytes, too few for the 2147483647 slots"},
        {"a first count that leaves no room for the next", Records({8, 61, 62, 2, 100, 200, 2, 90, 91}),
         "36 bytes, too few for the 8 slots"},
        {"a first count that reads the next from among the durations", Records({3, 61, 62, 2, 100, 200, 2, 90, 91}),
         "the counts disagree: 3 pitches, 100 durations"},
        {"durations counted differently", Records({2, 61, 62, 1, 100, 2, 90, 91, 0}),
         "the counts disagree: 2 pitches, 1 durations"},
        {"velocities counted differently", Records({2, 61, 62, 2, 100, 200, 3, 90, 91}),
         "the counts disagree: 2 pitches, 3 velocities"},
        {"the last record cut short", twoSlots.substr(0, 35), "truncated: 35 bytes, where its counts need 36"},
        {"the last record missing", twoSlots.substr(0, 32), "truncated: 32 bytes, where its counts need 36"},
        {"a byte after the last record", twoSlots + "x", "1 bytes follow the last record"},
        {"a whole record after the last", twoSlots + Records({0}), "4 bytes follow the last record"},
    };
    FillDemo(m);
    const Phrase before = Of(m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / "broken.tnd", c.bytes);
        try {
            m.LoadFromFile("broken.tnd");
            ADD_FAILURE() << "no error raised";
        } catch (const platform::EFileFormatError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot load \"broken.tnd\": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
        ExpectUnchanged(before, 50);
    }
}

TEST_F(LoadTest, WhatCannotBeReadRaisesTheSystemsReason)
{
    fs::create_directory(dir / "folder.tnd");
    ASSERT_EQ(mkfifo((dir / "pipe.tnd").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"no such file", "missing.tnd", "Cannot read \"missing.tnd\": No such file or directory"},
        {"a folder", "folder.tnd", "Cannot read \"folder.tnd\": Is a directory"},
        {"a FIFO, with no size to check (and not waited on)", "pipe.tnd", "Cannot read \"pipe.tnd\": not a regular file"},
    };
    FillDemo(m);
    const Phrase before = Of(m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            m.LoadFromFile(c.file);
            ADD_FAILURE() << "no error raised";
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        ExpectUnchanged(before, 50);
    }
}

TEST_F(LoadTest, ANameIsTheSystemsBytes)
{
    const std::string name = "bad\xff\xfe.tnd"; // not UTF-8
    Fill(m, {{61, 62}, {100, 200}, {90, 91}});
    m.SaveToFile(name);
    EXPECT_EQ(Folder(), std::vector<std::string>{name});
    m.Clear();
    m.LoadFromFile(name);
    EXPECT_EQ(Of(m), (Phrase{{61, 62}, {100, 200}, {90, 91}}));
}

TEST_F(LoadTest, ACountIsNotAllocatedBeforeTheSizeConfirmsIt)
{
    Write(dir / "huge.tnd", Records({INT32_MAX, 0, 0, 2, 0, 0, 2, 0, 0}));
    std::size_t largest = 0;
    {
        const LargestAllocation probe;
        EXPECT_THROW(m.LoadFromFile("huge.tnd"), platform::EFileFormatError);
        largest = probe.Bytes();
    }
    EXPECT_LT(largest, 4096u) << "a count of 2^31 - 1 in a 36-byte file";
}

} // namespace
