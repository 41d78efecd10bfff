#pragma once
// What the window programs share as they start: --help and --version
// answered before anything of Qt, a display checked for, and opened by Qt
// with one sentence instead of Qt's abort where it cannot be.

class QApplication;

#include <memory>

namespace app {

enum class Request { Run, Help, Version };
// --help (-h) or --version anywhere before "--".
Request AskedFor(int argc, char* argv[]);

// Whether a display was named at all (DISPLAY, WAYLAND_DISPLAY, or a
// platform chosen by QT_QPA_PLATFORM).
bool HasDisplay();

// The QApplication, on the display named. Where Qt cannot open it, says
// "TITLE could not open the display "NAME" (RSD_DEBUG=1 shows why)." on
// stderr and exits with 1, the synthesizer's start-up ended first; Qt's
// reasons go to the debug channel. What Qt
// said while it opened goes where it would have gone.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char* argv[], const char* title);

} // namespace app
