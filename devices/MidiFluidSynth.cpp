#include "devices/MidiFluidSynth.h"

#include "devices/JackServer.h"
#include "devices/LibraryLogs.h"
#include "platform/ErrorReport.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Message {
    std::array<uint8_t, 3> bytes{};
    std::size_t length = 0;
};

bool HasOption(fluid_settings_t* settings, const char* name, const std::string& option)
{
    struct Search {
        const std::string* option;
        bool found = false;
    } search{&option};
    fluid_settings_foreach_option(settings, name, &search, [](void* data, const char*, const char* value) {
        auto* s = static_cast<Search*>(data);
        if (*s->option == value)
            s->found = true;
    });
    return search.found;
}

} // namespace

struct FluidSynthPort::Impl {
    SynthOptions options;

    // Owned by the start-up thread until it has ended; after that read and
    // used only under `mutex` (Send, Render) or by the destructor.
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;

    std::mutex mutex;
    std::condition_variable startedSignal;
    State state = State::Starting;
    std::string driverName;
    std::vector<Message> pending; // sent while starting, in order
    // Channels whose preset has been chosen (see Dispatch).
    std::array<bool, 16> selected{};

    std::atomic<bool> closing{false};
    std::thread thread;

    void Start();
    std::string StartAudio();
    void Dispatch(const Message& m);
    void FreeSynth();
    void Finish(State result, std::string driverUsed);
};

void FluidSynthPort::Impl::Start()
{
    settings = new_fluid_settings();
    if (settings == nullptr)
        return Finish(State::Failed, {});
    fluid_settings_setnum(settings, "synth.sample-rate", kSynthSampleRate);
    fluid_settings_setint(settings, "audio.period-size", kSynthPeriodSize);
    fluid_settings_setint(settings, "audio.periods", kSynthPeriods);
    // Only the samples of the programs in use are read: a General MIDI set
    // is large, and most of it is never played.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    // FluidSynth's JACK ports are otherwise left unconnected, and unheard.
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    fluid_settings_setstr(settings, "audio.jack.id", "Range Serialism Demo");
    // A media role makes the PulseAudio driver call setenv, which is unsafe
    // while other threads may read the environment.
    fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "");

    synth = new_fluid_synth(settings);
    if (synth == nullptr)
        return Finish(State::Failed, {});

    // Audio first: without an output there is no point reading the soundfont,
    // and a machine without sound fails at once.
    std::string driverUsed;
    if (!options.audioDrivers.empty()) {
        driverUsed = StartAudio();
        if (driverUsed.empty()) {
            if (!closing)
                ReportDebug("built-in synthesizer: no audio output would start; it stays silent");
            return Finish(State::Failed, {});
        }
    }
    if (closing)
        return Finish(State::Failed, {});
    // Presets are chosen channel by channel as they are first used, not all at
    // once: with dynamic loading a choice reads its samples, and most
    // channels (the drum channel among them) are never played. Channel 0, the
    // component's default, is chosen here, so its first note costs the
    // caller nothing.
    if (fluid_synth_sfload(synth, options.soundfont.c_str(), 0) == FLUID_FAILED) {
        ReportDebug("built-in synthesizer: cannot load the soundfont " + options.soundfont + "; it stays silent");
        return Finish(State::Failed, {});
    }
    fluid_synth_program_change(synth, 0, 0);
    selected[0] = true;
    Finish(State::Ready, driverUsed);
}

std::string FluidSynthPort::Impl::StartAudio()
{
    for (const std::string& name : options.audioDrivers) {
        if (!HasOption(settings, "audio.driver", name))
            continue;
        if (name == "jack" && !JackServerRunning())
            continue;
        fluid_settings_setstr(settings, "audio.driver", name.c_str());
        driver = new_fluid_audio_driver(settings, synth);
        if (driver != nullptr)
            return name;
        if (closing)
            break;
    }
    return {};
}

void FluidSynthPort::Impl::FreeSynth()
{
    // The driver renders from the synth: it goes first.
    if (driver != nullptr)
        delete_fluid_audio_driver(driver);
    if (synth != nullptr)
        delete_fluid_synth(synth);
    if (settings != nullptr)
        delete_fluid_settings(settings);
    driver = nullptr;
    synth = nullptr;
    settings = nullptr;
}

void FluidSynthPort::Impl::Finish(State result, std::string driverUsed)
{
    if (result == State::Failed)
        FreeSynth();
    std::lock_guard lock(mutex);
    if (result == State::Ready) {
        for (const Message& m : pending)
            Dispatch(m);
        driverName = std::move(driverUsed);
    }
    pending.clear();
    pending.shrink_to_fit();
    state = result;
    startedSignal.notify_all();
}

void FluidSynthPort::Impl::Dispatch(const Message& m)
{
    const uint8_t status = m.bytes[0];
    for (std::size_t i = 1; i < m.length; ++i)
        if (m.bytes[i] & 0x80)
            return; // a data byte may not have bit 7 set: malformed
    const int channel = status & 0x0F;
    const int d1 = m.length > 1 ? m.bytes[1] : 0;
    const int d2 = m.length > 2 ? m.bytes[2] : 0;
    if (status < 0xF0 && !selected[static_cast<std::size_t>(channel)]) {
        // What a reset would have chosen for this channel: program 0 of its
        // bank (the drum bank on the drum channel). A program change chooses
        // for itself.
        selected[static_cast<std::size_t>(channel)] = true;
        if ((status & 0xF0) != 0xC0)
            fluid_synth_program_change(synth, channel, 0);
    }
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, d1);
        break;
    case 0x90: // velocity 0 is a note-off, as FluidSynth takes it
        fluid_synth_noteon(synth, channel, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, d1, d2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, d1, d2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, d1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, d1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth, channel, d1 | (d2 << 7));
        break;
    default:
        if (status == 0xFF) {
            fluid_synth_system_reset(synth); // chooses every channel's preset
            selected.fill(true);
        }
        break;
    }
}

FluidSynthPort::FluidSynthPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<FluidSynthPort> FluidSynthPort::Open(const SynthOptions& options)
{
    if (!SoundfontReadable(options.soundfont))
        return nullptr;
    RouteLibraryMessages();
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    Impl* started = impl.get();
    impl->thread = std::thread([started] { started->Start(); });
    return std::unique_ptr<FluidSynthPort>(new FluidSynthPort(std::move(impl)));
}

FluidSynthPort::~FluidSynthPort()
{
    impl_->closing = true;
    impl_->thread.join();
    impl_->FreeSynth();
}

void FluidSynthPort::Send(const uint8_t* bytes, std::size_t length, Nanos)
{
    if (length == 0 || length > 3)
        return;
    Message m;
    std::copy(bytes, bytes + length, m.bytes.begin());
    m.length = length;
    std::lock_guard lock(impl_->mutex);
    switch (impl_->state) {
    case State::Starting:
        impl_->pending.push_back(m);
        break;
    case State::Ready:
        impl_->Dispatch(m);
        break;
    case State::Failed:
        break;
    }
}

FluidSynthPort::State FluidSynthPort::WaitUntilStarted(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(impl_->mutex);
    impl_->startedSignal.wait_for(lock, timeout, [this] { return impl_->state != State::Starting; });
    return impl_->state;
}

FluidSynthPort::State FluidSynthPort::CurrentState()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::string FluidSynthPort::AudioDriver()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->driverName;
}

void FluidSynthPort::Render(float* left, float* right, int frames)
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->state != State::Ready || impl_->driver != nullptr) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    fluid_synth_write_float(impl_->synth, frames, left, 0, 1, right, 0, 1);
}

bool SoundfontReadable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

double SynthOutputLatencyMs(int sampleRate)
{
    return 1000.0 * kSynthPeriodSize * kSynthPeriods / sampleRate;
}

} // namespace platform
