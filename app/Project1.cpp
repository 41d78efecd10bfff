// Range Serialism Demo: the program's entry point.

#include "app/ProgramStart.h"
#include "app/Unit1.h"
#include "devices/MidiSystemDevices.h"
#include "platform/widgets/QtPrompts.h"

#include "platform/ErrorReport.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name the program is installed and run under.
constexpr const char* kProgram = "range-serialism-demo";

void PrintHelp()
{
    std::printf(
        "Usage: %s [OPTION]... [FILE]\n"
        "Range Serialism Demo: a window that reshapes, plays and saves a musical phrase with the\n"
        "operations of serial composition (randomise, reverse, invert, transpose, rotate).\n"
        "\n"
        "FILE, a phrase file (.tnd), a Standard MIDI File (.mid, .midi) or a MusicXML score\n"
        "(.musicxml, .xml, .mxl: its first part's first voice), is opened in place of the demo\n"
        "phrase, as dropping it on the window does.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, -display, ...) are taken too.\n"
        "\n"
        "A right click in the window chooses the MIDI output: 0 is the built-in synthesizer,\n"
        "1 and up the system's MIDI ports. The same menu opens the row workbench (Ctrl+R): the\n"
        "matrix and analysis of the row of the phrase's first twelve notes, its forms heard one\n"
        "or two at once on that output, and a search of every row (range-serialism-workbench\n"
        "is the same window as a program of its own).\n"
        "\n"
        "Exit status: 0 when the window was closed, 1 when no display could be opened,\n"
        "2 for a command line that cannot be parsed.\n",
        kProgram);
}

// The file named by what Qt left of the command line, or "" for none; false
// (with the reason on stderr) for a command line that cannot be parsed.
bool FileArgument(int argc, char* argv[], std::string& file)
{
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s (--help lists them)\n", kProgram, arg.c_str());
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() > 1) {
        std::fprintf(stderr, "%s: one file at a time, not %zu (--help says more)\n", kProgram, files.size());
        return false;
    }
    file = files.empty() ? std::string() : files.front();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    switch (app::AskedFor(argc, argv)) {
    case app::Request::Help:
        PrintHelp();
        return 0;
    case app::Request::Version:
        std::printf("%s %s\n", kProgram, RSD_VERSION);
        return 0;
    case app::Request::Run:
        break;
    }
    if (!app::HasDisplay()) {
        std::fprintf(stderr, "Range Serialism Demo needs a display: start it from a desktop session, "
                             "or give it a virtual one with xvfb-run -a scripts/demo.\n");
        return 1;
    }
    // The synthesizer's start-up (audio output, soundfont, samples) runs
    // beside Qt's, so that a Play soon after the window shows need not wait.
    devices::SystemMidiDevices().StartSynthesizer();
    const std::unique_ptr<QApplication> application = app::OpenDisplay(argc, argv, "Range Serialism Demo");
    // QApplication took its own options out of argv.
    std::string file;
    if (!FileArgument(argc, argv, file)) {
        devices::SystemMidiDevices().StopStarting();
        return 2;
    }
    QApplication::setApplicationName("Range Serialism Demo");
    QApplication::setApplicationVersion(RSD_VERSION);
    QGuiApplication::setDesktopFileName(kProgram); // the desktop entry's icon and name on Wayland
    platform::InstallQtUserInterface();
    devices::UseSystemMidiDevices();
    TForm1 form;
    form.show();
    if (!file.empty())
        form.OpenFile(file); // an error shows over the window, and the demo phrase stays
    return QApplication::exec();
}
