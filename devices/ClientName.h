#pragma once
// The name this program's clients go by on the system's MIDI and audio
// servers (JACK, the ALSA sequencer, the synthesizer's JACK output), so that a
// user finds one name in every patchbay.

namespace devices {

inline constexpr const char* kClientName = "Range Serialism Demo";

} // namespace devices
