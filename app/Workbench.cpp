// The row workbench as a program of its own, for a teacher to start
// directly: the window the demo window opens from its context menu, on a
// phrase and an output of its own.

#include "app/ProgramStart.h"
#include "app/RowWorkbench.h"
#include "devices/MidiSystemDevices.h"
#include "formats/Files.h"
#include "formats/Formats.h"
#include "platform/ErrorReport.h"
#include "platform/widgets/QtPrompts.h"

#include <QApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The name the program is installed and run under.
constexpr const char* kProgram = "range-serialism-workbench";

void PrintHelp()
{
    std::printf(
        "Usage: %s [OPTION]... [FILE]\n"
        "Row workbench of Range Serialism Demo: a twelve-tone row typed or taken from a phrase, a\n"
        "file or a seed; its 12 x 12 matrix with the labels of its 48 forms; what it is known for\n"
        "(intervals, invariance, combinatoriality, set classes), each fact in a line; and any form\n"
        "heard with a click, or two at once with Ctrl-click, each voice on a MIDI channel of its own.\n"
        "\n"
        "FILE, a phrase (.tnd, .mid, .midi) or a score (.musicxml, .xml, .mxl), gives the row of its\n"
        "first twelve notes, rests left out; a phrase file also gives the durations of the rhythm\n"
        "\"the phrase's durations\". Without one, the demo window's starting phrase does.\n"
        "\n"
        "Options:\n"
        "      --row LIST    start with this row: names (\"Bb F C B A F# C# D# G Ab D E\") or\n"
        "                    numbers (\"0 11 7 8 3 1 2 T 6 5 4 9\"; T or A for 10, E or B for 11)\n"
        "      --output N    the MIDI output the forms sound on: 0, the built-in synthesizer\n"
        "                    (the default), or 1 and up, the system's MIDI ports (rsd devices lists them)\n"
        "  -h, --help        print this help and exit\n"
        "      --version     print the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, -display, ...) are taken too.\n"
        "\n"
        "In the window: a label of the matrix plays its form (the keyboard: Alt+M, the arrow keys,\n"
        "Space; Ctrl+Space adds a second form); Esc ends all that sounds; Ctrl+Z and Ctrl+Shift+Z\n"
        "undo and redo changes of the row. Beside the matrix, in tabs: the analysis (Alt+A), where\n"
        "pointing at a fact marks it in the matrix; the score of what plays (Alt+O), engraved by\n"
        "LilyPond where Debian's package lilypond is installed, and saved as a Standard MIDI File,\n"
        "MusicXML or LilyPond; and the search of every row by rsd search's filters (Alt+H), a row\n"
        "found taken with a click.\n"
        "\n"
        "Exit status: 0 when the window was closed, 1 when no display could be opened,\n"
        "2 for a command line that cannot be used.\n",
        kProgram);
}

struct CommandLine {
    std::string file;
    std::optional<theory::PitchClassRow> row;
    int32_t output = 0;
};

// What Qt left of the command line; nothing (with the reason on stderr) for
// one that cannot be used.
std::optional<CommandLine> Parse(int argc, char* argv[])
{
    CommandLine line;
    std::vector<std::string> files;
    bool options = true;
    const auto refuse = [](const std::string& why, const char* help = "says more") {
        std::fprintf(stderr, "%s: %s (--help %s)\n", kProgram, why.c_str(), help);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--row" || arg == "--output")) {
            if (i + 1 >= argc)
                return refuse(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--row") {
                try {
                    line.row = theory::ParseRow(value);
                } catch (const theory::ENotARow& e) {
                    return refuse("--row is not a row: " + std::string(e.what()));
                }
            } else {
                char* end = nullptr;
                errno = 0;
                const long n = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || errno != 0 || n < 0 || n > INT32_MAX)
                    return refuse("--output must be a number 0 or above, not \"" + value + "\"");
                line.output = static_cast<int32_t>(n);
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return refuse("unknown option " + arg, "lists them");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() > 1)
        return refuse("one file at a time, not " + std::to_string(files.size()));
    line.file = files.empty() ? std::string() : files.front();
    return line;
}

// The demo window's starting phrase: 51 notes rising from pitch 40.
void FillDemoPhrase(TMidiArray& phrase)
{
    for (int32_t p = 40; p <= 90; ++p)
        phrase.AddNote(p, 10 * p - 250, p + 35);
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
        std::fprintf(stderr, "The row workbench needs a display: start it from a desktop session, or give it a "
                             "virtual one with xvfb-run -a %s.\n",
                     kProgram);
        return 1;
    }
    const std::unique_ptr<QApplication> application = app::OpenDisplay(argc, argv, "The row workbench");
    const std::optional<CommandLine> line = Parse(argc, argv);
    if (!line)
        return 2;
    QApplication::setApplicationName("Row Workbench");
    QApplication::setApplicationVersion(RSD_VERSION);
    QGuiApplication::setDesktopFileName(kProgram);
    platform::InstallQtUserInterface();
    devices::UseSystemMidiDevices();

    TMidiArray phrase(nullptr);
    FillDemoPhrase(phrase);
    app::RowWorkbench workbench(&phrase);
    workbench.setWindowTitle(QObject::tr("Row workbench"));
    if (!line->file.empty()) {
        // A phrase file is also the phrase whose durations a form can take.
        const formats::Format* format = formats::FormatOfName(line->file);
        if (format != nullptr && format->readPhrase != nullptr) {
            try {
                formats::FileSource in(line->file);
                phrase.LoadFromSource(in, format->id, TMidiImportOptions{});
            } catch (...) {
                // Said under the field, as the row of the file is taken below.
            }
        }
        workbench.TakeRowOfFile(line->file);
    }
    if (line->row)
        workbench.SetRow(*line->row);
    workbench.show();
    // The output opens once the window has shown, at the event loop's first
    // turn: the synthesizer's start (its audio output, its soundfont) run
    // beside the window's vied with it for the process's memory and slowed
    // it (bench/workbench.sh), and nothing sounds before a form is clicked.
    QMetaObject::invokeMethod(
        &workbench, [&phrase, output = line->output] { phrase.OpenDevice(output); }, Qt::QueuedConnection);
    return QApplication::exec();
}
