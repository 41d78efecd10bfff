#pragma once
// The system's MIDI outputs, numbered for MidiOutOpen.

#include "platform/MidiOut.h"

namespace platform {

class MidiSystemDevices final : public MidiDevices {
public:
    std::vector<MidiDeviceInfo> List() override;
    std::unique_ptr<MidiPort> Open(int32_t number) override;
};

} // namespace platform
