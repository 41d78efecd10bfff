// The dump file: its bytes, the question and dialog paths, and failures that
// must leave the previous file whole.

#include "Fixtures.h"

#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::vector<int32_t> Records(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size() % 4, 0u);
    std::vector<int32_t> out;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        out.push_back(static_cast<int32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                           static_cast<uint32_t>(bytes[i + 3]) << 24));
    return out;
}

std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Works in a fresh folder as the current directory, where "prompt" lives.
class DumpTest : public VirtualWorld {
protected:
    fs::path dir;
    fs::path previousDir = fs::current_path();
    platform::ScriptedPrompts prompts;
    platform::PromptService::Scope promptsScope{prompts};
    TMidiArray m{nullptr};

    void SetUp() override
    {
        char pattern[] = "/tmp/dump-test-XXXXXX";
        dir = mkdtemp(pattern);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(previousDir);
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
    }
    std::vector<std::string> Folder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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
        EXPECT_EQ(Records(dir / "out.tnd"), c.records);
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
            EXPECT_EQ(d, (platform::SaveDialogSetup{"Morvane Memory Dump|*.tnd", "tnd", true}));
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
    void ExpectFailureKeepsOldFile(const std::string& target, const std::string& reason)
    {
        try {
            m.SaveToFile(target);
            ADD_FAILURE() << "no error raised";
        } catch (const platform::EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(m.HighIndex, 50);
    }
};

TEST_F(DumpFailureTest, ATargetThatIsAFolder)
{
    fs::create_directory(dir / "song.tnd");
    ExpectFailureKeepsOldFile("song.tnd", "directory");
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
    ExpectFailureKeepsOldFile("song.tnd", "large");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(Contents(dir / "song.tnd"), "old");
    EXPECT_EQ(Folder(), std::vector<std::string>{"song.tnd"});
}

TEST_F(DumpFailureTest, AFolderThatCannotBeWritten)
{
    Write(dir / "song.tnd", "old");
    // The file itself could be written; only the folder refuses.
    fs::permissions(dir / "song.tnd", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                          ~fs::perms::others_exec);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) {
        ExpectFailureKeepsOldFile("song.tnd", "denied");
    } else {
        // Root writes anywhere: try it as an unprivileged user in a child.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            std::string outcome = "saved";
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                try {
                    m.SaveToFile("song.tnd");
                } catch (const platform::EInOutError& e) {
                    outcome = e.what();
                }
            } else {
                outcome = "could not drop privileges";
            }
            [[maybe_unused]] auto written = write(pipeFds[1], outcome.data(), outcome.size());
            _exit(0);
        }
        close(pipeFds[1]);
        std::string outcome;
        char buffer[512];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            outcome.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_NE(outcome.find("denied"), std::string::npos) << outcome;
    }
    EXPECT_EQ(Contents(dir / "song.tnd"), "old");
    EXPECT_EQ(Folder(), std::vector<std::string>{"song.tnd"});
}

} // namespace
