#pragma once
// The one place the workbench has LilyPond engrave: LilyPond text in, an
// SVG picture out, through the project's bounded engraving (its own folder
// and process group, time and memory watched, ended with the program, one
// run at a time). Everything else in the window goes through EngraveSvg.

#include "formats/Engraving.h"

#include <chrono>
#include <string>
#include <string_view>

namespace app {

using EngravingLimits = platform::EngravingLimits;
using EngravingStopped = platform::EngravingStopped;

// Far beyond the seconds a row's score takes, and below what would trouble
// the machine.
inline constexpr EngravingLimits kWorkbenchEngraving{std::chrono::seconds(60), 1'500'000'000};

// Whether lilypond can be found on PATH.
inline bool CanEngrave() { return formats::CanEngrave(); }

// The SVG picture lilypond makes of `document`, on one page as long as the
// music. Blocks until it is made: call it off the window's thread. Raises as
// formats::EngraveLilyPond does.
inline std::string EngraveSvg(std::string_view document, const EngravingLimits& limits = kWorkbenchEngraving)
{
    return formats::EngraveLilyPond(document, formats::EngravedKind::Svg, limits);
}

} // namespace app
