#include "devices/JackClient.h"

#include <mutex>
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

void ReleaseJackClient(jack_client_t* client, bool serverAlive)
{
    if (client == nullptr)
        return;
    if (serverAlive) {
        jack_client_close(client); // a live client closes in a server round trip
        return;
    }
    static std::mutex mutex;
    static auto* kept = new std::vector<jack_client_t*>; // never destroyed
    std::lock_guard lock(mutex);
    kept->push_back(client);
}

} // namespace devices::detail
