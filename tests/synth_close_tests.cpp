// The built-in synthesizer closed while its audio driver is stuck starting:
// PulseAudio's, connected to a server of the test's that takes the
// connection and never answers. The close must not wait for it. (A program
// of its own: the server's address is set in the environment before any
// thread runs.)

#include "devices/MidiFluidSynth.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(SynthClose, ACloseDoesNotWaitForAStartUpStuckInItsAudioDriver)
{
    if (!devices::SoundfontReadable(devices::kDefaultSoundfont))
        GTEST_SKIP() << "no soundfont (Debian's fluid-soundfont-gm)";
    char folder[] = "/tmp/rsd-synth-close-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/native";
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);

    devices::SynthOptions options;
    options.audioDrivers = {"pulseaudio"};
    auto port = devices::FluidSynthPort::Open(options);
    // The driver has connected and waits for the server's answer.
    pollfd waiting{server, POLLIN, 0};
    if (::poll(&waiting, 1, 60000) != 1) {
        port.reset();
        GTEST_SKIP() << "this FluidSynth has no PulseAudio driver, which would have connected";
    }
    const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(port->CurrentState(), devices::FluidSynthPort::State::Starting);

    port.reset();
    // Closed while the driver still waits: it has neither given up (which
    // would close its end) nor been answered.
    pollfd held{connection, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&held, 1, 0), 0) << "the driver had given up before the close returned";
    // The connection stays open until the program ends, so that the thread
    // left behind stays where it is.
    std::filesystem::remove_all(folder);
}

} // namespace
