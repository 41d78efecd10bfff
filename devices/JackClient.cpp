#include "devices/JackClient.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace devices::detail {

JackClock::JackClock()
{
    platform::Nanos tightest = platform::Nanos::max();
    for (int i = 0; i < 5; ++i) {
        const platform::Nanos before = SteadyNow();
        const jack_time_t jack = jack_get_time();
        const platform::Nanos after = SteadyNow();
        if (after - before < tightest) {
            tightest = after - before;
            jackToSteady_ = before + (after - before) / 2 - platform::Nanos(int64_t(jack) * 1000);
        }
    }
}

Block JackClock::Cycle(jack_client_t* client, jack_nframes_t frames) const
{
    jack_nframes_t cycleStart = 0;
    jack_time_t startUs = 0, nextUs = 0;
    float periodUs = 0;
    double framePeriod = 1e9 / jack_get_sample_rate(client); // ns, nominal
    if (jack_get_cycle_times(client, &cycleStart, &startUs, &nextUs, &periodUs) != 0)
        startUs = jack_get_time();
    else if (nextUs > startUs && frames > 0)
        framePeriod = double(nextUs - startUs) * 1000.0 / frames;
    return {platform::Nanos(int64_t(startUs) * 1000) + jackToSteady_, framePeriod, static_cast<int>(frames)};
}

void CallbackGate::Close(std::chrono::milliseconds budget)
{
    closed_.store(true);
    const auto until = std::chrono::steady_clock::now() + budget;
    while (inside_.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void ReleaseJackClient(jack_client_t* client, bool serverAlive, CallbackGate* gate)
{
    if (client == nullptr) {
        delete gate;
        return;
    }
    if (serverAlive) {
        jack_client_close(client); // a live client closes in a server round trip
        delete gate;
        return;
    }
    // A callback takes well under a cycle; the budget only bounds a thread
    // that hangs in one.
    if (gate != nullptr)
        gate->Close(std::chrono::milliseconds(200));
    static std::mutex mutex;
    // Never destroyed: the client's thread may still read its gate.
    static auto* kept = new std::vector<std::pair<jack_client_t*, CallbackGate*>>;
    std::lock_guard lock(mutex);
    kept->emplace_back(client, gate);
}

} // namespace devices::detail
