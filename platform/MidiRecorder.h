#pragma once
// A MIDI device that keeps every message it is sent, with the current clock's
// time when it arrived and the stamp it carried, for tests and benchmarks.

#include "platform/Clock.h"
#include "platform/MidiOut.h"

#include <memory>
#include <vector>

namespace platform {

struct RecordedMidi {
    Nanos time;  // when it arrived
    Nanos stamp; // when it was due
    std::vector<uint8_t> bytes;
    int port = 0; // the opening of the device it came through: 1, 2, ...
};

class MidiRecorder {
public:
    struct Log {
        std::vector<RecordedMidi> messages;
        int opens = 0;
        int closes = 0;
    };

    MidiRecorder() : log_(std::make_shared<Log>()) {}

    // A port onto this recorder; it counts as one open, and its destruction
    // as one close.
    std::unique_ptr<MidiPort> OpenPort();

    const std::vector<RecordedMidi>& Messages() const { return log_->messages; }
    int Opens() const { return log_->opens; }
    int Closes() const { return log_->closes; }
    void ClearMessages() { log_->messages.clear(); }

private:
    std::shared_ptr<Log> log_;
};

// A device table of recorders, numbered from 0.
class RecordingMidiDevices final : public MidiDevices {
public:
    explicit RecordingMidiDevices(int32_t count = 1) : recorders_(static_cast<std::size_t>(count)) {}

    MidiRecorder& Device(int32_t number) { return recorders_.at(static_cast<std::size_t>(number)); }

    std::vector<MidiDeviceInfo> List() override;
    std::unique_ptr<MidiPort> Open(int32_t number) override;

private:
    std::vector<MidiRecorder> recorders_;
};

} // namespace platform
