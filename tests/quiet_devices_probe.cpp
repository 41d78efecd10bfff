// Opens devices 0 to 3 of the system's table, sends a note to each and closes
// it, as the component would. Run where no sound server runs, it must print
// nothing: device failures are silent.

#include "devices/MidiSystemDevices.h"

#include <chrono>
#include <thread>

int main()
{
    using namespace std::chrono_literals;
    devices::UseSystemMidiDevices();
    platform::ListMidiOutputs();
    for (int32_t number = 0; number <= 3; ++number) {
        const platform::MidiOutHandle handle = platform::MidiOutOpen(number);
        platform::MidiOutShortMsg(handle, 0x00643C90);
        // Device 0 starts on a thread of its own; give it time to fail.
        std::this_thread::sleep_for(200ms);
        platform::MidiOutShortMsg(handle, 0x007F3C80);
        platform::MidiOutClose(handle);
    }
    return 0;
}
