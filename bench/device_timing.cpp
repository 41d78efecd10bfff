// Heard timing of the devices, measured inside a JACK graph (run it through
// bench/device_timing.sh, which starts the server and the busy core).
//
// Device 0: 100 short percussive notes on channel 10 with known durations,
// played by the product (a TMidiArray's Play, whose messages carry the
// moments they are due), recorded by a JACK client of this program's own
// from the synthesizer's output; onsets detected, and each onset interval
// compared with its duration. The floor is the same notes rendered offline
// at exact sample positions (FluidSynth starts a note at its next 64-frame
// block). For comparison, a plain sender on precise Qt timers that stamps
// each message with the moment it sends it ("now": what delivery on arrival
// amounts to).
//
// A system port: the same notes to a JACK MIDI receiver of this program's
// own, which notes each event's frame; interval errors from the frames.
//
// Beside the product's synthesizer, in the same run, FluidSynth's own
// sequencer plays the same notes on a synthesizer of its own (each note
// queued in the synthesizer ahead of its time): the peer, recorded likewise.
// From note-on to sound: each note's stamp to its onset in the recording, on
// the steady clock, less the onset detector's own lag (measured on the floor,
// where each note's start is known). At the port receiver: each note-on's
// frame against its stamp plus the port's latency.
//
// Each line gives the cycles the JACK server reported as late (xruns)
// during the run: a dummy backend that loses time moves the recording's
// frames against the clock, which no sender can make up. So each line also
// gives the errors of the intervals that no xrun touched: what the devices
// do where the machine kept up.
//
// Usage: device_timing ROUNDS LATENCY_MS[,LATENCY_MS...]
//        device_timing first-sound SECONDS
// The second waits for the window's synthesizer to appear in the graph,
// records it, and prints when its port appeared and when it first sounded,
// on the system clock (ns since the epoch, as date +%s%N gives).
// Needs JACK_DEFAULT_SERVER naming a running server.

#include "devices/ClientName.h"
#include "devices/MidiFluidSynth.h"
#include "devices/MidiJack.h"
#include "devices/SynthRender.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "tests/JackReceiver.h"
#include "tests/JackRecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <fluidsynth.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Nanos;
using devices::SteadyNow;

namespace {

// The synthesizer's audio port: its client is ours, or ours with "-01"
// beside the system ports' client of the same name.
const std::string kSynthLeft = "^" + std::string(devices::kClientName) + "[-0-9]*:left$";

constexpr int kNotes = 100;
constexpr double kRate = 48000;
constexpr uint8_t kKey = 76; // high wood block: short, sharp attack

// The durations, ms: fixed, 60 to 199.
std::vector<int> Durations()
{
    std::vector<int> d;
    uint32_t x = 12345;
    for (int i = 0; i < kNotes; ++i) {
        x = x * 1664525u + 1013904223u;
        d.push_back(60 + int((x >> 8) % 140));
    }
    return d;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t n = 0;
};

Stats Summarise(std::vector<double> errors)
{
    Stats s;
    s.n = errors.size();
    if (errors.empty())
        return s;
    for (double& e : errors)
        e = std::fabs(e);
    std::sort(errors.begin(), errors.end());
    const auto at = [&](double q) {
        return errors[std::min(errors.size() - 1, std::size_t(q * double(errors.size())))];
    };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = errors.back();
    return s;
}

std::string Show(const Stats& s)
{
    char text[128];
    std::snprintf(text, sizeof text, "p50 %5.3f p99 %5.3f max %5.3f ms (n %zu)", s.p50, s.p99, s.max, s.n);
    return text;
}

// Onsets in a recording: the first from silence, then each near where the
// schedule puts it, at the first sample that jumps above four times the
// level of the 1-5 ms before it. A note not found is NaN (and the search
// goes on from where the schedule puts it).
std::vector<double> Onsets(const std::vector<float>& audio, const std::vector<int>& durations)
{
    std::vector<double> onsets;
    float peak = 0;
    for (float x : audio)
        peak = std::max(peak, std::fabs(x));
    const float floor = peak * 0.05f;
    std::size_t i = 0;
    while (i < audio.size() && std::fabs(audio[i]) < floor)
        ++i;
    if (i == audio.size())
        return onsets;
    onsets.push_back(double(i));
    double anchor = double(i);
    for (std::size_t n = 0; n + 1 < durations.size(); ++n) {
        const double expected = anchor + durations[n] * kRate / 1000;
        anchor = expected;
        const auto from = std::size_t(std::max(240.0, expected - 0.015 * kRate));
        const auto to = std::min(audio.size(), std::size_t(expected + 0.030 * kRate));
        bool found = false;
        for (std::size_t j = from; j < to && !found; ++j) {
            const float level = std::fabs(audio[j]);
            if (level < floor)
                continue;
            float before = 0;
            for (std::size_t k = j - 240; k < j - 48; ++k)
                before = std::max(before, std::fabs(audio[k]));
            if (level > 4 * before) {
                onsets.push_back(double(j));
                anchor = double(j);
                found = true;
            }
        }
        if (!found)
            onsets.push_back(std::nan(""));
    }
    return onsets;
}

// An xrun is reported after the cycle it concerns, by up to this many frames.
constexpr double kXrunReach = 0.020 * kRate;

// The interval errors, ms; with xrunFrames (on the same frame counter as the
// onsets), only those of the intervals that no xrun touched.
std::vector<double> IntervalErrors(const std::vector<double>& onsetFrames, const std::vector<int>& durations,
                                   const std::vector<double>* xrunFrames = nullptr)
{
    const auto touched = [&](double from, double to) {
        return xrunFrames != nullptr && std::any_of(xrunFrames->begin(), xrunFrames->end(), [&](double x) {
                   return x >= from && x <= to + kXrunReach;
               });
    };
    std::vector<double> errors;
    for (std::size_t i = 1; i < onsetFrames.size(); ++i)
        if (!std::isnan(onsetFrames[i]) && !std::isnan(onsetFrames[i - 1]) &&
            !touched(onsetFrames[i - 1], onsetFrames[i]))
            errors.push_back((onsetFrames[i] - onsetFrames[i - 1]) * 1000 / kRate - durations[i - 1]);
    return errors;
}

// Sends the notes on Qt's event loop with precise timers, each at its
// schedule time, stamped with it (or with the moment it goes).
void Play(const std::vector<int>& durations, bool stamped, const std::function<void(Nanos stamp)>& send)
{
    int argc = 1;
    char name[] = "device_timing";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<Nanos> due;
    Nanos t = SteadyNow() + 200ms;
    for (int d : durations) {
        due.push_back(t);
        t += std::chrono::milliseconds(d);
    }
    std::size_t next = 0;
    std::function<void()> tick;
    tick = [&] {
        send(stamped ? due[next] : SteadyNow());
        if (++next == due.size()) {
            QTimer::singleShot(400, [] { QCoreApplication::quit(); });
            return;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due[next] - SteadyNow());
        QTimer::singleShot(std::max<int64_t>(0, wait.count()), Qt::PreciseTimer, tick);
    };
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(due[0] - SteadyNow()).count(),
                       Qt::PreciseTimer, tick);
    QCoreApplication::exec();
}

// The stamps of the note-ons a playback handed to the device (those taken
// back left out), in the order they are due.
std::vector<Nanos> noteOnStamps;

// A device table whose device 0 is a port opened by this program, taken
// through as the component sees it (messages queued ahead included), noting
// the stamp of each note-on.
class OnePort final : public platform::MidiDevices {
public:
    explicit OnePort(platform::MidiPort& port) : port_(port) {}
    std::vector<platform::MidiDeviceInfo> List() override { return {{0, "measured"}}; }
    std::unique_ptr<platform::MidiPort> Open(int32_t number) override
    {
        return number == 0 ? std::make_unique<Forward>(port_) : nullptr;
    }

private:
    class Forward final : public platform::MidiPort {
    public:
        explicit Forward(platform::MidiPort& to) : to_(to) {}
        void Send(const uint8_t* bytes, std::size_t length, Nanos stamp) override
        {
            Note(bytes, length, stamp, 0);
            to_.Send(bytes, length, stamp);
        }
        uint64_t SendAhead(const uint8_t* bytes, std::size_t length, Nanos stamp) override
        {
            const uint64_t ticket = to_.SendAhead(bytes, length, stamp);
            if (ticket != 0)
                Note(bytes, length, stamp, ticket);
            return ticket;
        }
        bool QueuesAhead() override { return to_.QueuesAhead(); }
        bool Revoke(uint64_t ticket) override
        {
            const bool revoked = to_.Revoke(ticket);
            if (revoked)
                for (auto& [t, stamp] : ahead_)
                    if (t == ticket)
                        t = 0, stamp = Nanos::min();
            return revoked;
        }
        bool Ready() override { return to_.Ready(); }
        std::string Problem() override { return to_.Problem(); }
        ~Forward() override
        {
            for (const auto& [ticket, stamp] : ahead_)
                if (stamp != Nanos::min())
                    noteOnStamps.push_back(stamp);
            std::sort(noteOnStamps.begin(), noteOnStamps.end());
        }

    private:
        void Note(const uint8_t* bytes, std::size_t length, Nanos stamp, uint64_t ticket)
        {
            if (length == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0)
                ahead_.emplace_back(ticket, stamp);
        }
        platform::MidiPort& to_;
        std::vector<std::pair<uint64_t, Nanos>> ahead_;
    };
    platform::MidiPort& port_;
};

// The product: the notes as a phrase, played by TMidiArray on channel 10.
void PlayPhrase(const std::vector<int>& durations, platform::MidiPort& port,
                const std::function<void()>& atStart = {})
{
    noteOnStamps.clear();
    int argc = 1;
    char name[] = "device_timing";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    OnePort devices(port);
    const platform::MidiDeviceService::Scope scope(devices);
    TMidiArray phrase(nullptr);
    phrase.OpenDevice(0);
    phrase.SetChannel(9);
    phrase.Clear();
    for (int d : durations)
        phrase.AddNote(kKey + 1, d, 120); // pitch = note number + 1
    phrase.OnPhraseStop = [](TObject*) { QTimer::singleShot(400, [] { QCoreApplication::quit(); }); };
    QTimer::singleShot(200, Qt::PreciseTimer, [&] {
        if (atStart)
            atStart();
        phrase.Play(0, 100, 1, 127);
    });
    QCoreApplication::exec();
}

using Recorder = testing_support::JackRecorder;

const uint8_t kNoReverb[3] = {0xB9, 91, 0}, kNoChorus[3] = {0xB9, 93, 0};
const uint8_t kStroke[3] = {0x99, kKey, 120};

// The offline floor: interval errors, and the onset detector's own lag (from
// each note's exact position to the onset it finds).
struct FloorStats {
    Stats errors, lag;
};
FloorStats Floor(const std::vector<int>& durations)
{
    std::vector<devices::TimedMessage> messages{{0ns, {0xB9, 91, 0}, 3}, {0ns, {0xB9, 93, 0}, 3}};
    std::vector<double> due; // ms
    Nanos t = 100ms;
    for (int d : durations) {
        messages.push_back({t, {0x99, kKey, 120}, 3});
        due.push_back(double(t.count()) / 1e6);
        t += std::chrono::milliseconds(d);
    }
    const auto audio = devices::RenderMessages(messages, t + 500ms);
    const auto onsets = Onsets(audio.left, durations);
    std::vector<double> lag;
    for (std::size_t i = 0; i < onsets.size() && i < due.size(); ++i)
        if (!std::isnan(onsets[i]))
            lag.push_back(onsets[i] * 1000 / kRate - due[i]);
    return {Summarise(IntervalErrors(onsets, durations)), Summarise(lag)};
}

// FluidSynth's own sequencer on a synthesizer of its own, its JACK output
// "rsd-sequencer:left": the notes queued in the synthesizer ahead of their
// times, placed as the synthesizer makes its blocks.
class Sequencer {
public:
    Sequencer()
    {
        settings_ = new_fluid_settings();
        fluid_settings_setstr(settings_, "audio.driver", "jack");
        fluid_settings_setstr(settings_, "audio.jack.id", "rsd-sequencer");
        fluid_settings_setint(settings_, "audio.jack.autoconnect", 0);
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        synth_ = new_fluid_synth(settings_);
        if (synth_ == nullptr || fluid_synth_sfload(synth_, devices::kDefaultSoundfont, 1) == FLUID_FAILED)
            return;
        fluid_synth_program_change(synth_, 9, 0); // reads the drum kit before the run
        driver_ = new_fluid_audio_driver(settings_, synth_);
        sequencer_ = new_fluid_sequencer2(0); // on the synthesizer's own clock
        destination_ = fluid_sequencer_register_fluidsynth(sequencer_, synth_);
    }
    ~Sequencer()
    {
        if (sequencer_ != nullptr)
            delete_fluid_sequencer(sequencer_);
        if (driver_ != nullptr)
            delete_fluid_audio_driver(driver_);
        if (synth_ != nullptr)
            delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    bool Ok() const { return driver_ != nullptr && destination_ >= 0; }
    // Queues the notes, the first 200 ms from now.
    void Queue(const std::vector<int>& durations)
    {
        unsigned int at = fluid_sequencer_get_tick(sequencer_) + 200;
        for (int d : durations) {
            fluid_event_t* event = new_fluid_event();
            fluid_event_set_source(event, -1);
            fluid_event_set_dest(event, destination_);
            fluid_event_noteon(event, 9, kKey, 120);
            fluid_sequencer_send_at(sequencer_, event, at, 1);
            delete_fluid_event(event);
            at += unsigned(d);
        }
    }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
    fluid_sequencer_t* sequencer_ = nullptr;
    fluid_seq_id_t destination_ = -1;
};

// The onset detector's median lag behind a note's start (the floor's), taken
// off the note-on to sound figures so that they read as the sound's start.
double detectorLagMs = 0;

// Every interval error of a kind of run, over all rounds, and apart those
// of the intervals no xrun touched.
std::map<std::string, std::vector<double>> pooled;

// One run's interval errors, all (followed by extra) and those no xrun
// touched (onsets and xruns on the server's frame counter), pooled and
// summarised.
std::string Report(const char* device, bool stamped, Nanos latency, const std::vector<double>& onsetFrames,
                   const std::vector<double>& xrunFrames, const std::vector<int>& durations, const char* extra)
{
    const auto errors = IntervalErrors(onsetFrames, durations);
    const auto clean = IntervalErrors(onsetFrames, durations, &xrunFrames);
    char kind[64];
    std::snprintf(kind, sizeof kind, "%s %s, latency %.1f ms", device, stamped ? "played" : "sent now",
                  double(latency.count()) / 1e6);
    auto& all = pooled[kind];
    all.insert(all.end(), errors.begin(), errors.end());
    auto& untouched = pooled[std::string(kind) + ", no xrun"];
    untouched.insert(untouched.end(), clean.begin(), clean.end());
    return Show(Summarise(errors)) + extra + "\n    intervals no xrun touched: " + Show(Summarise(clean));
}

// Pools `values` under `kind`; their summary.
std::string Pool(const std::string& kind, const std::vector<double>& values)
{
    auto& all = pooled[kind];
    all.insert(all.end(), values.begin(), values.end());
    return Show(Summarise(values));
}

std::string SynthRun(const std::vector<int>& durations, Nanos latency, bool stamped)
{
    devices::SynthOptions options;
    options.audioDrivers = {"jack"};
    options.latency = latency;
    auto synth = devices::FluidSynthPort::Open(options);
    if (synth->WaitUntilStarted(60s) != devices::FluidSynthPort::State::Ready)
        return "synthesizer did not start: " + synth->Problem();
    std::unique_ptr<Sequencer> peer;
    if (stamped)
        peer = std::make_unique<Sequencer>();
    if (peer && !peer->Ok())
        return "FluidSynth's sequencer did not start";
    Recorder recorder, peerRecorder;
    if (!recorder.Connect(kSynthLeft.c_str()))
        return "cannot record the synthesizer";
    if (peer && !peerRecorder.Connect("^rsd-sequencer[-0-9]*:left$"))
        return "cannot record the sequencer";
    synth->Send(kNoReverb, 3, SteadyNow());
    synth->Send(kNoChorus, 3, SteadyNow());
    synth->Send(kStroke, 3, SteadyNow()); // reads the drum kit before the run
    std::this_thread::sleep_for(1500ms); // the graph settles after the new client
    const auto before = synth->Counts();
    const int xruns = recorder.Xruns();
    recorder.Start();
    peerRecorder.Start();
    if (stamped)
        PlayPhrase(durations, *synth, [&] { peer->Queue(durations); });
    else
        Play(durations, false, [&](Nanos stamp) { synth->Send(kStroke, 3, stamp); });
    std::this_thread::sleep_for(300ms); // the peer's last note starts 200 ms later
    const auto audio = recorder.Stop();
    const auto peerAudio = peerRecorder.Stop();
    const auto after = synth->Counts();
    const std::vector<double> found = Onsets(audio, durations);
    std::vector<double> onsets = found;
    for (double& o : onsets)
        o += recorder.StartFrame();
    char extra[96];
    std::snprintf(extra, sizeof extra, " late %llu, xruns %d, latency %.2f ms",
                  (unsigned long long)(after.late - before.late), recorder.Xruns() - xruns,
                  double(synth->Latency().count()) / 1e6);
    std::string out = Report("synth", stamped, latency, onsets, recorder.XrunFrames(), durations, extra);
    if (!stamped)
        return out;
    // From each note-on's stamp to its onset, both on the steady clock.
    std::vector<double> toSound;
    for (std::size_t i = 0; i < found.size() && i < noteOnStamps.size(); ++i)
        if (!std::isnan(found[i]))
            toSound.push_back(double((recorder.SteadyAt(found[i]) - noteOnStamps[i]).count()) / 1e6 - detectorLagMs);
    char kind[64];
    std::snprintf(kind, sizeof kind, "synth note-on to sound, latency %.1f ms", double(latency.count()) / 1e6);
    out += "\n    note-on to sound (less the detector's lag): " + Pool(kind, toSound);
    std::vector<double> peerOnsets = Onsets(peerAudio, durations);
    for (double& o : peerOnsets)
        o += peerRecorder.StartFrame();
    const auto peerErrors = IntervalErrors(peerOnsets, durations);
    const std::vector<double> xrunFrames = recorder.XrunFrames();
    const auto peerClean = IntervalErrors(peerOnsets, durations, &xrunFrames);
    out += "\n    FluidSynth's sequencer, same run: " + Pool("sequencer (same runs)", peerErrors) +
           "\n    sequencer, intervals no xrun touched: " + Pool("sequencer (same runs), no xrun", peerClean);
    return out;
}

std::string PortRun(const std::vector<int>& durations, Nanos latency, bool stamped)
{
    auto receiver = std::make_unique<testing_support::JackReceiver>("rsd-midi-receiver");
    if (!receiver->Ok())
        return "no receiver";
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto t0 = std::chrono::steady_clock::now();
    auto port = devices::OpenJackMidiPort(receiver->PortName(), latency);
    const double firstOpen = ms(std::chrono::steady_clock::now() - t0);
    if (!port)
        return "cannot open the port";
    t0 = std::chrono::steady_clock::now();
    port.reset();
    const double close = ms(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    port = devices::OpenJackMidiPort(receiver->PortName(), latency);
    const double reopen = ms(std::chrono::steady_clock::now() - t0);
    std::this_thread::sleep_for(1500ms); // the graph settles after the new clients
    Recorder watch; // for the xruns
    const auto before = port->Counts();
    if (stamped)
        PlayPhrase(durations, *port);
    else
        Play(durations, false, [&](Nanos stamp) { port->Send(kStroke, 3, stamp); });
    std::this_thread::sleep_for(100ms);
    std::vector<double> frames, timing;
    for (const auto& e : receiver->Events())
        if ((e.bytes[0] & 0xF0) == 0x90) {
            if (stamped && frames.size() < noteOnStamps.size())
                timing.push_back(double(e.steadyNanos - (noteOnStamps[frames.size()] + port->Latency()).count()) / 1e6);
            frames.push_back(double(e.frame));
        }
    receiver.reset(); // before the port: see the system port tests
    char extra[160];
    std::snprintf(extra, sizeof extra,
                  " late %llu, xruns %d, latency %.2f ms; open %.2f ms, close %.2f, open again %.3f",
                  (unsigned long long)(port->Counts().late - before.late), watch.Xruns(),
                  double(port->Latency().count()) / 1e6, firstOpen, close, reopen);
    std::string out = Report("port", stamped, latency, frames, watch.XrunFrames(), durations, extra);
    if (stamped) {
        char kind[64];
        std::snprintf(kind, sizeof kind, "port message timing, latency %.1f ms", double(latency.count()) / 1e6);
        out += "\n    message timing at the receiver (frame against stamp + latency): " + Pool(kind, timing);
    }
    return out;
}

// The load average over 1, 5 and 15 minutes, as uptime shows it.
std::string LoadAverage()
{
    double a[3] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &a[0], &a[1], &a[2]) != 3)
            a[0] = a[1] = a[2] = 0;
        std::fclose(f);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a[0], a[1], a[2]);
    return text;
}

// The steady clock's moment `t` on the system clock, ns since the epoch.
long long SystemNanos(Nanos t)
{
    const auto system = std::chrono::system_clock::now().time_since_epoch();
    const Nanos offset = std::chrono::duration_cast<Nanos>(system) - SteadyNow();
    return (long long)(t + offset).count();
}

// Waits up to `seconds` for "Range Serialism Demo:left", records it, and
// prints when it appeared and when its first sample above silence came.
int FirstSound(double seconds)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("rsd-first-sound", JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    struct Listen {
        jack_client_t* client;
        jack_port_t* port;
        Nanos jackToSteady{0};
        std::atomic<int64_t> soundAt{0}; // steady ns
    } listen{client, jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0)};
    const Nanos before = SteadyNow();
    const jack_time_t jack = jack_get_time();
    listen.jackToSteady = (before + SteadyNow()) / 2 - Nanos(int64_t(jack) * 1000);
    jack_set_process_callback(
        client,
        [](jack_nframes_t n, void* data) {
            auto& l = *static_cast<Listen*>(data);
            if (l.soundAt.load(std::memory_order_relaxed) != 0)
                return 0;
            const auto* in = static_cast<const float*>(jack_port_get_buffer(l.port, n));
            for (jack_nframes_t i = 0; i < n; ++i)
                if (std::fabs(in[i]) > 1e-4f) {
                    jack_nframes_t frame = 0;
                    jack_time_t startUs = 0, nextUs = 0;
                    float periodUs = 0;
                    jack_get_cycle_times(l.client, &frame, &startUs, &nextUs, &periodUs);
                    const Nanos at = l.jackToSteady + Nanos(int64_t(startUs) * 1000) +
                                     Nanos(int64_t(i * 1e9 / jack_get_sample_rate(l.client)));
                    l.soundAt.store(at.count(), std::memory_order_relaxed);
                    break;
                }
            return 0;
        },
        &listen);
    jack_activate(client);
    std::printf("listening\n");
    std::fflush(stdout);
    const Nanos end = SteadyNow() + Nanos(int64_t(seconds * 1e9));
    Nanos appeared{0};
    while (SteadyNow() < end && listen.soundAt.load() == 0) {
        if (appeared == Nanos{0}) {
            const char** ports = jack_get_ports(client, kSynthLeft.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            if (ports && ports[0] && jack_connect(client, ports[0], jack_port_name(listen.port)) == 0)
                appeared = SteadyNow();
            jack_free(ports);
        }
        std::this_thread::sleep_for(1ms);
    }
    const int64_t sound = listen.soundAt.load();
    jack_client_close(client);
    std::printf("port %lld sound %lld\n", appeared.count() ? SystemNanos(appeared) : 0LL,
                sound ? SystemNanos(Nanos(sound)) : 0LL);
    return sound ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "first-sound")
        return FirstSound(std::atof(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<double> latencies;
    std::stringstream list(argc > 2 ? argv[2] : "4");
    for (std::string item; std::getline(list, item, ',');)
        latencies.push_back(std::atof(item.c_str()));
    const std::vector<int> durations = Durations();
    const char* load = std::getenv("RSD_LOAD");
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d (%s, load %s)\n", round, load ? load : "", LoadAverage().c_str());
        const FloorStats floor = Floor(durations);
        detectorLagMs = floor.lag.p50;
        std::printf("  synth floor (offline, exact positions): %s\n    onset detector's lag: %s\n",
                    Show(floor.errors).c_str(), Show(floor.lag).c_str());
        for (double ms : latencies) {
            const Nanos latency(int64_t(ms * 1e6));
            std::printf("  synth played, latency %4.1f ms:  %s\n", ms, SynthRun(durations, latency, true).c_str());
            std::fflush(stdout);
        }
        std::printf("  synth sent now (no stamps):       %s\n",
                    SynthRun(durations, Nanos(int64_t(latencies[0] * 1e6)), false).c_str());
        for (double ms : latencies) {
            std::printf("  port played, latency %4.1f ms:   %s\n", ms,
                        PortRun(durations, Nanos(int64_t(ms * 1e6)), true).c_str());
            std::fflush(stdout);
        }
        std::printf("  port sent now (no stamps):        %s\n",
                    PortRun(durations, Nanos(int64_t(latencies[0] * 1e6)), false).c_str());
        std::fflush(stdout);
    }
    std::printf("all rounds (%s, load now %s)\n", load ? load : "", LoadAverage().c_str());
    std::printf("  synth floor: %s\n", Show(Floor(durations).errors).c_str());
    for (const auto& [kind, errors] : pooled)
        std::printf("  %-48s %s\n", kind.c_str(), Show(Summarise(errors)).c_str());
    return 0;
}
