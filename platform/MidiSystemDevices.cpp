#include "platform/MidiSystemDevices.h"

namespace platform {

std::vector<MidiDeviceInfo> MidiSystemDevices::List() { return {}; }

std::unique_ptr<MidiPort> MidiSystemDevices::Open(int32_t) { return nullptr; }

} // namespace platform
