#pragma once
// Scaffolding for the file tests: a fresh folder as the current directory,
// whole-file bytes, and a step run as an unprivileged user.

#include "Fixtures.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;

inline std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void Write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Little-endian 32-bit records, as bytes.
inline std::string Records(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values) {
        const auto bits = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>(bits >> shift & 0xFF);
    }
    return out;
}

// Sets m to hold exactly p (one slot or more).
inline void Fill(TMidiArray& m, const Phrase& p)
{
    const auto count = static_cast<int32_t>(p.pitches.size());
    if (count == 1)
        m.Clear();
    else
        m.SetHigh(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m.Pitches[i] = p.pitches[k];
        m.Durations[i] = p.durations[k];
        m.Velocities[i] = p.velocities[k];
    }
}

// count slots of values drawn from the given ranges, the same every run.
inline Phrase RandomPhrase(std::size_t count, std::pair<int32_t, int32_t> pitch, std::pair<int32_t, int32_t> duration,
                           std::pair<int32_t, int32_t> velocity, unsigned seed = 13)
{
    std::mt19937 random(seed);
    auto draw = [&](std::pair<int32_t, int32_t> range) {
        return std::uniform_int_distribution<int32_t>(range.first, range.second)(random);
    };
    Phrase p;
    for (std::size_t i = 0; i < count; ++i) {
        p.pitches.push_back(draw(pitch));
        p.durations.push_back(draw(duration));
        p.velocities.push_back(draw(velocity));
    }
    return p;
}

// The user root's tests drop to, so that permissions apply.
inline constexpr uid_t kNobody = 65534;

// Runs body in a forked child process and returns what it returned
// ("raised: ..." when it threw); "the child failed: ..." when the child did
// not exit as it should.
inline std::string InChildProcess(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(fds[0]);
        std::string outcome;
        try {
            outcome = body();
        } catch (const std::exception& e) {
            outcome = std::string("raised: ") + e.what();
        }
        [[maybe_unused]] auto written = write(fds[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(fds[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed: " + outcome;
    return outcome;
}

// Runs step in a child process as uid and gid 65534 (when the test runs as
// root) or as the current user, and returns what it returned: "" for
// success by convention, else a message. The child's exit is checked.
inline std::string AsUnprivilegedUser(const std::function<std::string()>& step)
{
    return InChildProcess([&]() -> std::string {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            return "could not drop privileges";
        return step();
    });
}

// Works in a fresh folder as the current directory (where "prompt" lives),
// with the virtual world of Fixtures.h around it.
class FolderTest : public VirtualWorld {
protected:
    fs::path dir;
    fs::path previousDir = fs::current_path();

    void SetUp() override
    {
        char pattern[] = "/tmp/file-test-XXXXXX";
        dir = mkdtemp(pattern);
        // Others must reach it: some tests drop to an unprivileged user.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(previousDir);
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                            ignored);
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir);
    }
    // The names in the folder, sorted.
    std::vector<std::string> Folder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace testing_support
