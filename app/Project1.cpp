// Range Serialism Demo: the program's entry point.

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
        "1 and up the system's MIDI ports.\n"
        "\n"
        "Exit status: 0 when the window was closed, 1 when no display could be opened,\n"
        "2 for a command line that cannot be parsed.\n",
        kProgram);
}

// What is asked before anything of Qt: --help and --version work without a display.
enum class Request { Run, Help, Version };
Request AskedFor(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Request::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return Request::Version;
    }
    return Request::Run;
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

// The display the user asked for, as they named it.
std::string DisplayName()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return value;
    return {};
}

// Qt's messages while it opens the display. Qt ends the program with a fatal
// message (an abort) when it cannot; this says so in one sentence instead
// and exits with 1, Qt's own lines going to the debug channel.
struct QtMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<QtMessage>* openingMessages = nullptr;

void WhileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    openingMessages->push_back({type, context.category, text});
    if (type != QtFatalMsg)
        return;
    // The synthesizer's start-up may be inside libjack, making the metadata
    // database that all of this user's JACK programs share: cut off there,
    // it stays half made, and every JACK server and client after waits 18 s
    // on it and runs without. The start-up ends first (none of it is Qt's),
    // so that what it says comes before the sentence below, the last line.
    devices::SystemMidiDevices().StopStarting();
    for (const QtMessage& message : *openingMessages)
        platform::ReportDebug(message.text.toStdString());
    std::fprintf(stderr, "Range Serialism Demo could not open the display \"%s\" (RSD_DEBUG=1 shows why).\n",
                 DisplayName().c_str());
    std::_Exit(1); // Qt is half set up: nothing of it may run at exit
}

} // namespace

int main(int argc, char* argv[])
{
    switch (AskedFor(argc, argv)) {
    case Request::Help:
        PrintHelp();
        return 0;
    case Request::Version:
        std::printf("%s %s\n", kProgram, RSD_VERSION);
        return 0;
    case Request::Run:
        break;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr, "Range Serialism Demo needs a display: start it from a desktop session, "
                             "or give it a virtual one with xvfb-run -a scripts/demo.\n");
        return 1;
    }
    // The synthesizer's start-up (audio output, soundfont, samples) runs
    // beside Qt's, so that a Play soon after the window shows need not wait.
    devices::SystemMidiDevices().StartSynthesizer();
    std::vector<QtMessage> messages;
    openingMessages = &messages;
    const QtMessageHandler qtHandler = qInstallMessageHandler(WhileOpeningTheDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // It opened: what Qt said meanwhile goes where it would have gone.
    for (const QtMessage& message : messages)
        qtHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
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
