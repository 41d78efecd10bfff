#include "app/ProgramStart.h"

#include <QApplication>

#include "devices/MidiSystemDevices.h"
#include "platform/ErrorReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace app {
namespace {

const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The display the user asked for, as they named it.
std::string DisplayName()
{
    for (const char* name : kDisplayVariables)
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
const char* openingTitle = "";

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
    std::fprintf(stderr, "%s could not open the display \"%s\" (RSD_DEBUG=1 shows why).\n", openingTitle,
                 DisplayName().c_str());
    std::_Exit(1); // Qt is half set up: nothing of it may run at exit
}

} // namespace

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

bool HasDisplay()
{
    // An explicit platform choice (offscreen, vnc, ...) is the user's call.
    return !DisplayName().empty();
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char* argv[], const char* title)
{
    std::vector<QtMessage> messages;
    openingMessages = &messages;
    openingTitle = title;
    const QtMessageHandler qtHandler = qInstallMessageHandler(WhileOpeningTheDisplay);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtHandler);
    openingMessages = nullptr;
    // It opened: what Qt said meanwhile goes where it would have gone.
    for (const QtMessage& message : messages)
        qtHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
    return application;
}

} // namespace app
