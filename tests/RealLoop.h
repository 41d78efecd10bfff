#pragma once
// Kept apart from Fixtures.h: Qt's headers define "slots" and friends as
// macros, which tests that do not need Qt should not inherit.

#include "platform/MidiRecorder.h"

#include <QCoreApplication>
#include <QTimer>

namespace testing_support {

// Qt's real event loop with recording devices, for the few tests that must
// run on it rather than on the virtual clock.
class RealLoop {
public:
    platform::RecordingMidiDevices devices{2};

    // Runs the loop until QuitSoon() is called; false when that took more
    // than two seconds.
    bool Run()
    {
        QTimer::singleShot(2000, [] { QCoreApplication::exit(1); });
        return QCoreApplication::exec() == 0;
    }
    // Ends Run() once the current event has been handled.
    static void QuitSoon() { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); }

private:
    int argc_ = 0;
    QCoreApplication app_{argc_, nullptr};
    platform::MidiDeviceService::Scope scope_{devices};
};

} // namespace testing_support
