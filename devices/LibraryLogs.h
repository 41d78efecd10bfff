#pragma once
// The sound libraries print their own complaints to stderr: libjack when no
// server runs, ALSA's configuration when there is no sound card, FluidSynth
// for every audio driver it cannot start, several lines per open, GLib for
// the checks libinstpatch fails on a file that is no soundfont. Devices
// are silent on failure, so those lines go to the debug channel instead
// (platform::ReportDebug: shown with RSD_DEBUG=1).

namespace devices {

// Installs the handlers, once per process. Everything in the devices library
// calls it before it first touches one of the libraries.
void RouteLibraryMessages();

} // namespace devices
