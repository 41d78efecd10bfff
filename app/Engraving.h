#pragma once
// The one place the workbench has LilyPond engrave: LilyPond text in, an
// SVG picture out, through the project's bounded engraver run (its own
// folder and process group, time and memory watched, ended with the
// program). Everything else in the window goes through EngraveSvg, so that
// the run behind it can move without the window changing.

#include "cli/Engraving.h"

#include <string>
#include <string_view>

namespace app {

using EngravingLimits = cli::EngravingLimits;
using EngravingStopped = cli::EngravingStopped;

// Far beyond the seconds a row's score takes, and below what would trouble
// the machine.
inline constexpr EngravingLimits kWorkbenchEngraving{std::chrono::seconds(60), 1'500'000'000};

// Whether lilypond can be found on PATH.
bool CanEngrave();

// The SVG picture lilypond (found on PATH) makes of `document`, on one page
// as long as the music. Blocks until it is made: call it off the window's
// thread. Runs one at a time in the process (a second caller waits).
// Raises EngravingStopped past a limit, std::runtime_error "lilypond could
// not engrave the score: <its last line>" when it fails, and
// platform::EInOutError for its folder or file.
std::string EngraveSvg(std::string_view document, const EngravingLimits& limits = kWorkbenchEngraving);

} // namespace app
