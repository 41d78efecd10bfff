// Range Serialism Demo: the program's entry point.

#include "app/Unit1.h"
#include "devices/MidiSystemDevices.h"
#include "platform/widgets/QtPrompts.h"

#include "platform/ErrorReport.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    for (const QtMessage& message : *openingMessages)
        platform::ReportDebug(message.text.toStdString());
    std::fprintf(stderr, "Range Serialism Demo could not open the display \"%s\" (RSD_DEBUG=1 shows why).\n",
                 DisplayName().c_str());
    std::_Exit(1); // Qt is half set up: nothing of it may run at exit
}

} // namespace

int main(int argc, char* argv[])
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "Range Serialism Demo needs a display: start it from a desktop session, "
                             "or give it a virtual one with xvfb-run -a scripts/demo.\n");
        return 1;
    }
    std::vector<QtMessage> messages;
    openingMessages = &messages;
    const QtMessageHandler qtHandler = qInstallMessageHandler(WhileOpeningTheDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // It opened: what Qt said meanwhile goes where it would have gone.
    for (const QtMessage& message : messages)
        qtHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
    QApplication::setApplicationName("Range Serialism Demo");
    platform::InstallQtUserInterface();
    platform::UseSystemMidiDevices();
    TForm1 form;
    form.show();
    return QApplication::exec();
}
