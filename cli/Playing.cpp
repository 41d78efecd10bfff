#include "cli/Playing.h"

#include "cli/PlayProgress.h"
#include "cli/Values.h"
#include "devices/MidiFluidSynth.h"
#include "devices/MidiJack.h"
#include "devices/MidiSystemDevices.h"
#include "phrase/TempoScaling.h"
#include "theory/Pitch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

// How long the built-in synthesizer may take to load its soundfont before
// the playback starts anyway.
constexpr auto kSynthStartLimit = 30s;
// How often the output is asked whether it can still sound.
constexpr int kProblemCheckMs = 250;

int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: the signal's number, down a pipe
// that the event loop watches.
extern "C" void OnSignal(int number)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void CatchStopSignals()
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot watch for Ctrl-C: " + std::string(std::strerror(errno)) + ".");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) end the playback as
    // Ctrl-C does: no note is left sounding.
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(number, &action, nullptr);
}

// The system's devices, with device 0 handed out already started: a
// synthesizer still loading its soundfont would sound the first notes late,
// cut short.
class StartedDevices final : public platform::MidiDevices {
public:
    explicit StartedDevices(std::unique_ptr<platform::MidiPort> synth) : synth_(std::move(synth)) {}
    std::vector<platform::MidiDeviceInfo> List() override { return devices::SystemMidiDevices().List(); }
    std::unique_ptr<platform::MidiPort> Open(int32_t number) override
    {
        if (number == 0 && synth_)
            return std::move(synth_);
        return devices::SystemMidiDevices().Open(number);
    }

private:
    std::unique_ptr<platform::MidiPort> synth_;
};

std::unique_ptr<platform::MidiPort> StartSynthesizer()
{
    auto synth = devices::FluidSynthPort::Open();
    if (synth->WaitUntilStarted(kSynthStartLimit) == devices::FluidSynthPort::State::Failed)
        throw std::runtime_error("MIDI output 0, the built-in synthesizer, cannot sound. " + synth->Problem());
    return synth;
}

void CheckDeviceNumber(int32_t device)
{
    const auto outputs = platform::ListMidiOutputs();
    if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& d) { return d.number == device; }))
        throw BadValue("There is no MIDI output " + std::to_string(device) + "; rsd devices lists them.");
}

// Where each slot of one pass starts, and how long the pass lasts, in
// milliseconds, as playback times them: each duration at the tempo by the
// shared rule, however long the pass.
struct Schedule {
    std::vector<int64_t> starts;
    int64_t length = 0;
};

Schedule OnePass(const TMidiArray& phrase, const PlaySettings& s)
{
    Schedule schedule;
    const int32_t slotCount = phrase.Slots();
    schedule.starts.reserve(static_cast<std::size_t>(slotCount));
    for (int32_t i = 0; i < slotCount; ++i) {
        schedule.starts.push_back(schedule.length);
        schedule.length += phrase::ScaleDuration(phrase.Durations[i], s.tempo);
    }
    return schedule;
}

class ProgressLine {
public:
    ProgressLine() : overwrite_(::isatty(STDOUT_FILENO) == 1) {}
    void Show(const std::string& text)
    {
        std::fputs(overwrite_ ? ("\r\033[K" + text).c_str() : (text + "\n").c_str(), stdout);
        std::fflush(stdout);
        shown_ = true;
    }
    void End()
    {
        if (overwrite_ && shown_)
            std::fputs("\n", stdout);
        std::fflush(stdout);
        shown_ = false;
    }

private:
    bool overwrite_;
    bool shown_ = false;
};

// The playback of one phrase or of an ensemble's lines, on the output the
// settings name, until it ends or a signal stops it. `follow` puts the
// progress line's handler on the player.
template <class Player, class Follow>
int Run(std::unique_ptr<Player> player, const PlaySettings& settings, Follow follow)
{
    StartedDevices devices(settings.device == 0 ? StartSynthesizer() : nullptr);
    const platform::MidiDeviceService::Scope devicesScope(devices);
    if (settings.device != 0)
        CheckDeviceNumber(settings.device);

    CatchStopSignals();
    player->OpenDevice(settings.device);
    if (player->DeviceHandle == platform::kNullMidiOut)
        throw std::runtime_error("MIDI output " + std::to_string(settings.device) + " could not be opened.");
    player->Repeating = settings.repeats > 0;
    player->RepeatCount = settings.repeats;

    ProgressLine progress;
    follow(*player, progress);
    player->OnPhraseStop = [](TObject*) { QCoreApplication::quit(); };

    int stopSignal = 0;
    QSocketNotifier stopWatch(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopWatch, &QSocketNotifier::activated, [&] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1 && stopSignal == 0) {
            stopSignal = byte;
            QCoreApplication::quit();
        }
    });
    std::string problem;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, [&] {
        problem = platform::MidiOutProblem(player->DeviceHandle);
        if (!problem.empty())
            QCoreApplication::quit();
    });
    check.start(kProblemCheckMs);

    player->Play(settings.semitones, settings.tempo, 1, 127);
    QCoreApplication::exec();
    // A port that lost messages (while its server stalled) still sounds, and
    // still holds the note-offs of the notes it took in: the playback went on
    // past the loss, which is said now that it has ended.
    if (const uint64_t lost = platform::MidiOutLost(player->DeviceHandle); problem.empty() && lost > 0)
        problem = "MIDI output " + std::to_string(settings.device) + " lost " + std::to_string(lost) +
                  " messages, whole notes, while it was not taking them.";

    // Destroying the component ends its playback here and now: the sounding
    // notes' note-offs go out, and the output closes once they have left.
    player.reset();
    progress.End();
    if (stopSignal != 0) {
        // Ended by the signal, the program runs no exit handlers: the last
        // note-offs must have left first (bounded), or the port keeps a note.
        devices::WaitForJackMidiDelivery(500ms);
        ::signal(stopSignal, SIG_DFL);
        ::raise(stopSignal);
    }
    if (!problem.empty())
        throw std::runtime_error(problem);
    return 0;
}

std::string PassText(int64_t pass, int64_t passes)
{
    return passes > 1 ? "pass " + std::to_string(pass + 1) + " of " + std::to_string(passes) + "  " : "";
}

} // namespace

int PlayPhrase(std::unique_ptr<TMidiArray> phrase, const PlaySettings& settings)
{
    const Schedule schedule = OnePass(*phrase, settings);
    if (schedule.starts.empty())
        return 0;
    const int64_t passes = int64_t{settings.repeats} + 1;
    const auto notes = static_cast<int64_t>(schedule.starts.size());
    int64_t pass = 0;
    bool started = false;
    return Run(std::move(phrase), settings, [&](TMidiArray& m, ProgressLine& progress) {
        m.OnNoteStart = [&](TObject*, int32_t Pitch, int32_t CounterValue, bool&) {
            if (CounterValue == 0 && started)
                ++pass;
            started = true;
            const auto i = std::clamp<int64_t>(CounterValue, 0, notes - 1);
            const int64_t left =
                TimeLeft(schedule.length, passes, pass, schedule.starts[static_cast<std::size_t>(i)]);
            // Pitch is as sent, transposed and held to 0..127.
            const int32_t note = theory::NoteOfPitch(Pitch);
            progress.Show(PassText(pass, passes) + "note " + std::to_string(i + 1) + " of " + std::to_string(notes) +
                          "  " +
                          (Pitch > 0 ? theory::NoteName(note, settings.spelling) + " " + std::to_string(note)
                                     : std::string("rest")) +
                          "  " + ClockText(left) + " left");
        };
    });
}

int PlayLines(std::unique_ptr<TMidiEnsemble> lines, const PlaySettings& settings)
{
    // Where each line's slots start, and which of them sound: the line counts
    // the notes of all lines, in the order they start.
    std::vector<std::vector<int64_t>> starts(static_cast<std::size_t>(lines->LineCount()));
    std::vector<std::vector<int64_t>> counted(starts.size()); // notes of all lines before each slot's
    struct Onset {
        int64_t at;
        std::size_t line, slot;
    };
    std::vector<Onset> onsets;
    int64_t length = 0;
    for (int32_t i = 0; i < lines->LineCount(); ++i) {
        const std::vector<int32_t> durations = lines->PlayedDurations(i, settings.tempo);
        std::vector<int64_t>& at = starts[static_cast<std::size_t>(i)];
        int64_t t = 0;
        for (std::size_t k = 0; k < durations.size(); ++k) {
            at.push_back(t);
            if (k < static_cast<std::size_t>(lines->Line(i).Slots()) && lines->Line(i).Pitches[static_cast<int32_t>(k)] > 0)
                onsets.push_back({t, static_cast<std::size_t>(i), k});
            t += durations[k];
        }
        length = std::max(length, t);
        counted[static_cast<std::size_t>(i)].assign(durations.size(), 0);
    }
    if (onsets.empty() && length == 0)
        return 0;
    std::stable_sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.at < b.at; });
    for (std::size_t k = 0; k < onsets.size(); ++k)
        counted[onsets[k].line][onsets[k].slot] = static_cast<int64_t>(k) + 1;
    const int64_t passes = int64_t{settings.repeats} + 1;
    const auto notes = static_cast<int64_t>(onsets.size());
    int64_t pass = 0;
    bool started = false;
    return Run(std::move(lines), settings, [&](TMidiEnsemble& e, ProgressLine& progress) {
        e.OnNoteStart = [&](TObject*, int32_t Line, int32_t Index, int32_t Pitch) {
            const auto line = static_cast<std::size_t>(Line);
            if (Line == 0 && Index == 0 && started)
                ++pass;
            started = true;
            if (Pitch <= 0 || line >= counted.size() || Index < 0 ||
                static_cast<std::size_t>(Index) >= counted[line].size())
                return; // a rest says nothing among sounding lines
            const auto slot = static_cast<std::size_t>(Index);
            const int32_t note = theory::NoteOfPitch(Pitch);
            progress.Show(PassText(pass, passes) + "note " + std::to_string(counted[line][slot]) + " of " +
                          std::to_string(notes) + "  " + theory::NoteName(note, settings.spelling) + " " +
                          std::to_string(note) + "  " + ClockText(TimeLeft(length, passes, pass, starts[line][slot])) +
                          " left");
        };
    });
}

} // namespace cli
