// Range Serialism Demo: the program's entry point.

#include "app/Unit1.h"
#include "devices/MidiSystemDevices.h"
#include "platform/widgets/QtPrompts.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay()
{
    // An explicit platform choice (offscreen, vnc, ...) is the user's call.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "Range Serialism Demo needs a display: start it from a desktop session, "
                             "or give it a virtual one with xvfb-run -a scripts/demo.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Range Serialism Demo");
    platform::InstallQtUserInterface();
    platform::UseSystemMidiDevices();
    TForm1 form;
    form.show();
    return QApplication::exec();
}
