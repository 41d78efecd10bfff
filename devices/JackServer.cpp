#include "devices/JackServer.h"

#include "devices/LibraryLogs.h"

#include <jack/jack.h>

namespace devices {

bool JackServerRunning()
{
    // JackNoStartServer: a probe must never bring up a server of its own,
    // which with no sound card would fail slowly or grab the sound card.
    RouteLibraryMessages();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("rsd-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    jack_client_close(client);
    return true;
}

} // namespace devices
