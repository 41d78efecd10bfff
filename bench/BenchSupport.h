#pragma once
// What the plain benchmark programs share: wall time of a piece of work, the
// load average printed beside each figure, and prompts that answer Yes.

#include "platform/Prompts.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace bench {

// Wall-clock seconds that `work` takes, on the steady clock.
inline double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 1, 5 and 15 minute load averages as the system gives them ("0.52 0.61 0.40").
inline std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Every question answered Yes, and no file chosen: each round saves over the last.
class AlwaysYes final : public platform::Prompts {
public:
    bool Confirm(const std::string&) override { return true; }
    std::optional<platform::FileChoice> SaveFileName(const platform::FileDialogSetup&) override { return {}; }
    std::optional<platform::FileChoice> OpenFileName(const platform::FileDialogSetup&) override { return {}; }
};

} // namespace bench
