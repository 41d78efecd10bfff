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
    uint64_t ticket = 0; // sent ahead (MidiOutSendAhead); 0 for one sent for now
};

class MidiRecorder {
public:
    struct Log {
        std::vector<RecordedMidi> messages;
        std::vector<RecordedMidi> revoked; // taken back in time, in the order taken back
        int opens = 0;
        int closes = 0;
        bool ahead = false;
        Nanos latency{0};
        uint64_t tickets = 0;
    };

    MidiRecorder() : log_(std::make_shared<Log>()) {}

    // A port onto this recorder; it counts as one open, and its destruction
    // as one close.
    std::unique_ptr<MidiPort> OpenPort();

    // What the device received: every message sent for now, and every one
    // sent ahead that was not taken back.
    const std::vector<RecordedMidi>& Messages() const { return log_->messages; }
    // Messages sent ahead and then taken back before they were delivered.
    const std::vector<RecordedMidi>& Revoked() const { return log_->revoked; }
    // Takes messages ahead of their stamps from now on (by default it takes
    // none, as the simplest outputs), delivering each at its stamp plus
    // `latency`: until then it can be taken back.
    void QueueAhead(Nanos latency)
    {
        log_->ahead = true;
        log_->latency = latency;
    }
    int Opens() const { return log_->opens; }
    int Closes() const { return log_->closes; }
    void ClearMessages()
    {
        log_->messages.clear();
        log_->revoked.clear();
    }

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
