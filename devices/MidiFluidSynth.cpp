#include "devices/MidiFluidSynth.h"

#include "devices/ClientName.h"
#include "devices/JackAudioOutput.h"
#include "devices/LibraryLogs.h"
#include "devices/SynthCore.h"
#include "platform/ErrorReport.h"
#include "platform/FileIO.h"
#include "platform/Quoting.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace devices {
namespace {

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

std::string NoSoundfont(const std::string& path)
{
    return "No soundfont at " + platform::PrintableName(path) + ": install the package fluid-soundfont-gm.";
}

std::string NotASoundfont(const std::string& path)
{
    return "The file " + platform::PrintableName(path) +
           " is no SoundFont 2 file (the package fluid-soundfont-gm has one).";
}

constexpr const char* kNoAudio = "No audio output: no sound server runs and no sound card opens "
                                 "(install and start PipeWire, package pipewire-audio).";

// Messages kept while the audio thread is behind; it takes them every block.
constexpr std::size_t kQueueCapacity = 4096;

// How long a close waits for a start-up under way: a sound server that does
// not answer can hold an audio driver's start for half a minute or more.
constexpr std::chrono::seconds kCloseWait{2};

} // namespace

struct FluidSynthPort::Impl {
    SynthOptions options;
    detail::SynthCore core;
    // The audio output's own settings; its sample rate is read back there.
    std::unique_ptr<fluid_settings_t, void (*)(fluid_settings_t*)> audioSettings{new_fluid_settings(),
                                                                                 &delete_fluid_settings};
    // The audio output, one or the other: FluidSynth's driver, or our own
    // client on a JACK server. Owned by the start-up thread until it has
    // ended; then only the destructor touches them (and Problem reads
    // whether the JACK server lives).
    fluid_audio_driver_t* driver = nullptr;
    std::unique_ptr<detail::JackAudioOutput> jack;
    double outputRate = kSynthSampleRate;

    // Sending side: state, the messages kept while starting, the producer's
    // end of the queue.
    std::mutex mutex;
    std::condition_variable startedSignal;
    State state = State::Starting;
    std::string driverName;
    std::string problem;
    std::vector<TimedMessage> pending;

    // Between the sending side and the audio thread.
    RevocableQueue<kQueueCapacity> queue;
    DeliveryCounters counters;
    std::atomic<bool> ready{false}; // the synthesizer is made and loaded
    std::atomic<int64_t> latencyInForce{0};

    // Audio thread only.
    StreamClock clock{kSynthSampleRate};
    int64_t framesMade = 0;

    std::atomic<bool> closing{false};
    std::thread thread;

    // The output calls back into what is freed after it: it goes first.
    ~Impl() { StopAudio(); }
    void Start();
    std::string StartAudio();
    // The ticket of `m` itself; 0 when refused or ignored.
    uint64_t Enqueue(const TimedMessage& m, bool ahead = false);
    void Finish(State result, std::string why);
    void StopAudio();
    void Make(float* left, float* right, const Block& block, platform::Nanos latency);
    // A block of the audio output.
    void MakeLive(float* left, float* right, const Block& block);

    static int AudioCallback(void* data, int len, int, float*[], int nout, float* out[])
    {
        if (nout >= 2)
            static_cast<Impl*>(data)->FromDriver(out[0], out[1], len);
        return FLUID_OK;
    }
    void FromDriver(float* left, float* right, int frames);
    void FromJack(float* left, float* right, const Block& block);
};

void FluidSynthPort::Impl::Start()
{
    fluid_settings_t* settings = core.Settings();
    if (settings == nullptr || audioSettings == nullptr)
        return Finish(State::Failed, "FluidSynth cannot start.");
    // Locked samples count against a user's small RLIMIT_MEMLOCK, which JACK
    // clients need for their own pages: with the drum kit loaded too, the
    // program's next JACK client could not start.
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setnum(audioSettings.get(), "synth.sample-rate", kSynthSampleRate);
    fluid_settings_setint(audioSettings.get(), "audio.period-size", kSynthPeriodSize);
    fluid_settings_setint(audioSettings.get(), "audio.periods", kSynthPeriods);
    // A media role makes the PulseAudio driver call setenv, which is unsafe
    // while other threads may read the environment.
    fluid_settings_setstr(audioSettings.get(), "audio.pulseaudio.media-role", "");

    // The audio output and the soundfont start side by side, each on its own
    // settings: connecting to a sound server and reading the presets' samples
    // take about as long as each other. The synthesizer is made at our rate
    // meanwhile, and made again when the output runs at another (a JACK
    // server's own rate).
    std::string started;
    std::thread audio;
    if (!options.audioDrivers.empty())
        audio = std::thread([this, &started] { started = StartAudio(); });
    const bool made = core.Create(kSynthSampleRate);
    const bool loaded = made && core.Load(options.soundfont);
    if (audio.joinable()) {
        audio.join();
        if (started.empty()) {
            if (closing)
                return Finish(State::Failed, {});
            platform::ReportDebug("built-in synthesizer: no audio output would start; it stays silent");
            return Finish(State::Failed, kNoAudio);
        }
    }
    if (closing)
        return Finish(State::Failed, {});
    if (!made)
        return Finish(State::Failed, "FluidSynth cannot start.");
    if (!loaded ||
        (outputRate != core.SampleRate() && !(core.Create(outputRate) && core.Load(options.soundfont)))) {
        platform::ReportDebug("built-in synthesizer: cannot load the soundfont " +
                              platform::PrintableName(options.soundfont) + "; it stays silent");
        return Finish(State::Failed, NotASoundfont(options.soundfont));
    }
    {
        std::lock_guard lock(mutex);
        driverName = std::move(started);
    }
    Finish(State::Ready, {});
}

std::string FluidSynthPort::Impl::StartAudio()
{
    for (const std::string& name : options.audioDrivers) {
        if (closing)
            break;
        if (name == "jack") {
            // Our own client rather than FluidSynth's JACK driver, which
            // gives no cycle times: placed by the server's, a block is on
            // time even when the client's thread wakes late.
            jack = detail::JackAudioOutput::Open(
                kClientName, [this](float* left, float* right, const Block& block) { FromJack(left, right, block); });
            if (jack) {
                outputRate = jack->SampleRate();
                return name;
            }
            continue;
        }
        if (!HasOption(audioSettings.get(), "audio.driver", name))
            continue;
        fluid_settings_setstr(audioSettings.get(), "audio.driver", name.c_str());
        driver = new_fluid_audio_driver2(audioSettings.get(), &Impl::AudioCallback, this);
        if (driver != nullptr) {
            fluid_settings_getnum(audioSettings.get(), "synth.sample-rate", &outputRate);
            return name;
        }
    }
    return {};
}

void FluidSynthPort::Impl::StopAudio()
{
    // The output calls back into the synthesizer: it goes first.
    if (driver != nullptr)
        delete_fluid_audio_driver(driver);
    driver = nullptr;
    jack.reset();
}

void FluidSynthPort::Impl::Finish(State result, std::string why)
{
    if (result == State::Failed)
        StopAudio();
    std::lock_guard lock(mutex);
    if (result == State::Ready) {
        // The audio thread sees the synthesizer only now, and these play at
        // its next block: late, in order.
        for (const TimedMessage& m : pending)
            Enqueue(m);
        clock = StreamClock(core.SampleRate());
        ready.store(true, std::memory_order_release);
    } else {
        driverName.clear();
        problem = std::move(why);
    }
    pending.clear();
    pending.shrink_to_fit();
    state = result;
    startedSignal.notify_all();
}

uint64_t FluidSynthPort::Impl::Enqueue(const TimedMessage& m, bool ahead)
{
    std::array<TimedMessage, 2> play;
    const int n = core.Prepare(m, play);
    uint64_t ticket = 0;
    for (int i = 0; i < n; ++i)
        ticket = queue.Push(play[static_cast<std::size_t>(i)], counters, ahead);
    return ticket;
}

void FluidSynthPort::Impl::FromDriver(float* left, float* right, int frames)
{
    if (!ready.load(std::memory_order_acquire))
        return; // the driver hands over silence
    const platform::Nanos start = clock.BlockStart(SteadyNow(), framesMade, frames);
    framesMade += frames;
    MakeLive(left, right, Block{start, 1e9 / core.SampleRate(), frames});
}

void FluidSynthPort::Impl::FromJack(float* left, float* right, const Block& block)
{
    if (!ready.load(std::memory_order_acquire)) {
        std::fill(left, left + block.frames, 0.0f);
        std::fill(right, right + block.frames, 0.0f);
        return;
    }
    MakeLive(left, right, block);
}

void FluidSynthPort::Impl::MakeLive(float* left, float* right, const Block& block)
{
    // The nominal length of the block, not the moments it stands for, which
    // on JACK move with the server's wake-ups: the latency stays constant.
    const platform::Nanos oneBlock(static_cast<int64_t>(1e9 / core.SampleRate() * block.frames));
    const platform::Nanos latency = std::max(options.latency, oneBlock + kMinimumLead);
    latencyInForce.store(latency.count(), std::memory_order_relaxed);
    Make(left, right, block, latency);
}

void FluidSynthPort::Impl::Make(float* left, float* right, const Block& block, platform::Nanos latency)
{
    const int frames = block.frames;
    int made = 0;
    PlaceQueued(queue, block, latency, counters, [&](int offset, const TimedMessage& m) {
        core.Render(left + made, right + made, offset - made);
        made = offset;
        core.Play(m);
        return true;
    });
    core.Render(left + made, right + made, frames - made);
}

FluidSynthPort::FluidSynthPort(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<FluidSynthPort> FluidSynthPort::Open(const SynthOptions& options)
{
    auto impl = std::make_shared<Impl>();
    impl->options = options;
    if (const std::string problem = SoundfontProblem(options.soundfont); !problem.empty()) {
        platform::ReportDebug("built-in synthesizer: " + problem + " It stays silent.");
        impl->Finish(State::Failed, problem);
        return std::unique_ptr<FluidSynthPort>(new FluidSynthPort(std::move(impl)));
    }
    // The start-up thread holds the port's state too, so that a close that
    // does not wait for it to end (see the destructor) frees nothing it uses.
    impl->thread = std::thread([started = impl] { started->Start(); });
    return std::unique_ptr<FluidSynthPort>(new FluidSynthPort(std::move(impl)));
}

FluidSynthPort::~FluidSynthPort()
{
    impl_->closing = true;
    if (!impl_->thread.joinable())
        return;
    if (WaitUntilStarted(kCloseWait) == State::Starting) {
        // Stuck in an audio driver: the close goes on, and the thread ends
        // on its own, freeing the synthesizer as it ends.
        platform::ReportDebug("built-in synthesizer: its start-up has not ended; closed without it");
        impl_->thread.detach();
        return;
    }
    impl_->thread.join(); // it has done all but returning
}

void FluidSynthPort::Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp)
{
    const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
    if (!m)
        return;
    std::lock_guard lock(impl_->mutex);
    switch (impl_->state) {
    case State::Starting:
        impl_->pending.push_back(*m);
        break;
    case State::Ready:
        impl_->Enqueue(*m);
        break;
    case State::Failed:
        break;
    }
}

uint64_t FluidSynthPort::SendAhead(const uint8_t* bytes, std::size_t length, platform::Nanos stamp)
{
    const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
    if (!m)
        return 0;
    std::lock_guard lock(impl_->mutex);
    // Only into the audio thread's queue: what waits for the start-up is
    // sent at its tick instead.
    return impl_->state == State::Ready ? impl_->Enqueue(*m, true) : 0;
}

bool FluidSynthPort::Revoke(uint64_t ticket)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->queue.Revoke(ticket);
}

std::string FluidSynthPort::Problem()
{
    std::lock_guard lock(impl_->mutex);
    if (impl_->state == State::Ready && impl_->jack && !impl_->jack->Alive())
        return "The JACK server has stopped, so the built-in synthesizer is silent until it is opened again.";
    return impl_->problem;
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
    return impl_->state == State::Ready ? impl_->driverName : std::string();
}

platform::Nanos FluidSynthPort::Latency()
{
    const int64_t inForce = impl_->latencyInForce.load(std::memory_order_relaxed);
    return inForce > 0 ? platform::Nanos(inForce) : impl_->options.latency;
}

DeliveryCounts FluidSynthPort::Counts() { return impl_->counters.Read(); }

double FluidSynthPort::SampleRate()
{
    std::lock_guard lock(impl_->mutex);
    return impl_->state == State::Ready ? impl_->core.SampleRate() : kSynthSampleRate;
}

void FluidSynthPort::Render(float* left, float* right, int frames)
{
    // `ready` first: once it is set, the start-up thread has done with the
    // audio output.
    if (!impl_->ready.load(std::memory_order_acquire) || impl_->driver != nullptr || impl_->jack) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    impl_->Make(left, right, Block{SteadyNow(), 1e9 / impl_->core.SampleRate(), frames}, impl_->options.latency);
}

std::string SoundfontProblem(const std::string& path)
{
    // Non-blocking: a FIFO would otherwise wait for a writer forever.
    const platform::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        return NoSoundfont(path);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return "The soundfont " + platform::PrintableName(path) + " is not a regular file.";
    return {};
}

bool SoundfontReadable(const std::string& path) { return SoundfontProblem(path).empty(); }

double SynthOutputLatencyMs(int sampleRate)
{
    return 1000.0 * kSynthPeriodSize * kSynthPeriods / sampleRate;
}

} // namespace devices
