#pragma once
// Whether a JACK server is running, for the backends that use JACK only then.

namespace devices {

// True when a JACK server (the one JACK_DEFAULT_SERVER names, else
// "default") accepts a client. Never starts a server. Takes a few
// milliseconds.
bool JackServerRunning();

} // namespace devices
