// rsd: make, reshape, see, hear and render phrases from the command line.
// The commands are in Commands.cpp, Rows.cpp, Search.cpp and Sets.cpp; here
// they are put on one command line. Exit status: 0 done, 1 a problem (said
// in one line on stderr), 2 a command line that cannot be parsed.

#include "cli/Commands.h"
#include "cli/PhraseIO.h"
#include "cli/Values.h"
#include "platform/ErrorReport.h"
#include "platform/FileIO.h"
#include "platform/Quoting.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace cli {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// In the order `rsd --help` lists them.
const AddCommand kCommands[] = {AddDevices, AddRow,    AddTransform, AddShow,   AddMatrix, AddForm,
                                AddAnalyse, AddFind,   AddArray,     AddSearch, AddSet,    AddPlay,   AddRender, AddExport};

// Qt's own remarks ("XDG_RUNTIME_DIR not set") are no concern of a user's;
// RSD_DEBUG=1 shows them.
void QtMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    platform::ReportDebug("Qt: " + message.toStdString());
}

// An empty value ("--seed ''") would read as an option not given, and a
// row meant to repeat would not: it is refused as the command line's fault.
void RefuseEmptyValues(const CLI::App& app)
{
    for (const CLI::App* command : app.get_subcommands())
        for (const CLI::Option* option : command->get_options())
            for (const std::string& value : option->results())
                if (value.empty() && option->get_type_size() > 0)
                    throw BadOption((option->get_lnames().empty() ? option->get_name() : "--" + option->get_lnames()[0]) +
                                    " must not be empty.");
}

int Run(int argc, char** argv)
{
    HoldStandardDescriptors();
    // A save cut short by Ctrl-C or a closed terminal leaves no temporary file.
    platform::RemoveTemporariesOnSignals();
    // A file-size limit is then an error ("File too large") on standard
    // output too, not an end without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    qInstallMessageHandler(QtMessages);
    AnswerForTheCommandLine();
    Arguments a;
    a.argc = argc;
    a.argv = argv;
    Runner run;
    CLI::App app{"rsd: make, reshape, see, hear and render musical phrases (.tnd dumps or .mid files).", "rsd"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("rsd ") + RSD_VERSION);
    app.footer("Exit status: 0 done, 1 a problem (said on stderr), 2 a command line that cannot be parsed.\n"
               "Each command has --help.");
    std::vector<std::string> names;
    for (const AddCommand add : kCommands)
        names.push_back(add(app, a, run)->get_name());

    std::string commandNames;
    for (const std::string& name : names)
        commandNames += (commandNames.empty() ? "" : ", ") + name;
    // Which command the words name, for messages.
    std::string command = "rsd";
    for (int i = 1; i < argc; ++i)
        if (std::find(names.begin(), names.end(), argv[i]) != names.end()) {
            command += std::string(" ") + argv[i];
            break;
        }
    // A name is quoted where a message takes it in; what a library's message
    // echoes of the command line (CLI11's "not expected: ...") is made
    // printable here, as a whole.
    const auto usage = [&](std::string problem) {
        if (problem.ends_with('.'))
            problem.pop_back();
        std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", command.c_str(),
                     platform::PrintableText(problem).c_str(), command.c_str());
        return kUsage;
    };
    const auto failure = [&](const std::string& problem) {
        std::string line = problem;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "%s: %s\n", command.c_str(), platform::PrintableText(line).c_str());
        return kFailed;
    };

    if (argc < 2)
        return usage("a command is needed: " + commandNames);
    if (argv[1][0] != '-' && command == "rsd")
        return usage("there is no command " + platform::QuotedName(argv[1]) + "; the commands are " + commandNames);
    try {
        app.parse(argc, argv);
        RefuseEmptyValues(app);
        const int status = run ? run() : 0;
        FinishStandardOutput();
        return status;
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    } catch (const BadOption& e) {
        return usage(e.what());
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

} // namespace
} // namespace cli

int main(int argc, char** argv) { return cli::Run(argc, argv); }
