// The component's phrase files, driven from tests in other languages
// (smf_interop_test.py), which check them against readers and players that
// nobody here wrote.
//   phrase_files_probe kinds               the phrases it knows, one a line
//   phrase_files_probe write-smf KIND FILE saves phrase KIND as a Standard MIDI File,
//                                          replacing FILE
//   phrase_files_probe trace KIND          "channel C voice V", then what Play(0, 100, 1, 127)
//                                          of KIND sends to a recording device,
//                                          one message a line: "ms b0 b1 b2",
//                                          then "end ms" when it has ended
//   phrase_files_probe load-smf FILE       loads FILE; prints "pitch duration velocity" a slot a line
// Errors go to stderr with exit status 1.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/Clock.h"
#include "platform/MidiRecorder.h"
#include "platform/Prompts.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

void Set(TMidiArray& m, const std::vector<int32_t>& pitches, const std::vector<int32_t>& durations,
         const std::vector<int32_t>& velocities)
{
    const auto count = static_cast<int32_t>(pitches.size());
    if (count == 1)
        m.Clear();
    else
        m.SetHigh(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m.Pitches[i] = pitches[k];
        m.Durations[i] = durations[k];
        m.Velocities[i] = velocities[k];
    }
}

const std::map<std::string, std::function<void(TMidiArray&)>>& Kinds()
{
    static const std::map<std::string, std::function<void(TMidiArray&)>> kinds = {
        {"demo",
         [](TMidiArray& m) {
             for (int32_t p = 40; p <= 90; ++p)
                 m.AddNote(p, 10 * p - 250, p + 35);
         }},
        {"cleared", [](TMidiArray& m) { m.Clear(); }},
        {"fresh", [](TMidiArray&) {}},
        // Values that playback holds, a wait longer than a quantity, the
        // highest channel and program.
        {"extremes",
         [](TMidiArray& m) {
             m.SetChannel(15);
             m.SetVoice(127);
             Set(m, {200, -5, 1, 128, 0, 61}, {0, -7, 300'000'000, 3, 20, INT32_MAX}, {0, 300, -1, 64, 10, 127});
         }},
        // Anything at all, with rests among the notes; a name that is UTF-8.
        {"random",
         [](TMidiArray& m) {
             m.Name = "Drums & Bass \xC3\xBC";
             m.SetChannel(9);
             m.SetVoice(33);
             std::mt19937 random(7);
             std::vector<int32_t> p, d, v;
             for (int i = 0; i < 500; ++i) {
                 p.push_back(random() % 5 == 0 ? 0 : std::uniform_int_distribution<int32_t>(-3, 130)(random));
                 d.push_back(std::uniform_int_distribution<int32_t>(-5, 400)(random));
                 v.push_back(std::uniform_int_distribution<int32_t>(-2, 130)(random));
             }
             Set(m, p, d, v);
         }},
        // Eight short notes with long rests: onsets every 500 ms, easy to hear.
        {"sparse",
         [](TMidiArray& m) {
             std::vector<int32_t> p, d, v;
             for (int i = 0; i < 8; ++i) {
                 p.insert(p.end(), {73, 0});
                 d.insert(d.end(), {100, 400});
                 v.insert(v.end(), {110, 0});
             }
             Set(m, p, d, v);
         }},
    };
    return kinds;
}

int Usage()
{
    std::fprintf(stderr, "usage: phrase_files_probe kinds | write-smf KIND FILE | trace KIND | load-smf FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    platform::VirtualClock clock;
    const platform::ClockService::Scope clockScope(clock);
    platform::RecordingMidiDevices devices(1);
    const platform::MidiDeviceService::Scope devicesScope(devices);
    // A command replaces the file it is told to write, as any command does.
    platform::ScriptedPrompts yes;
    yes.Answer(true);
    const platform::PromptService::Scope promptsScope(yes);
    try {
        TMidiArray m(nullptr);
        const auto kind = args.size() >= 2 ? Kinds().find(args[1]) : Kinds().end();
        if (args[0] == "kinds") {
            for (const auto& [name, fill] : Kinds())
                std::printf("%s\n", name.c_str());
        } else if (args[0] == "write-smf" && args.size() == 3 && kind != Kinds().end()) {
            kind->second(m);
            m.SaveToMidiFile(args[2]);
        } else if (args[0] == "trace" && args.size() == 2 && kind != Kinds().end()) {
            m.OpenDevice(0);
            kind->second(m);
            std::printf("channel %d voice %d\n", m.Channel(), m.Voice());
            devices.Device(0).ClearMessages();
            m.Play(0, 100, 1, 127);
            clock.RunUntilIdle(std::chrono::hours(24 * 400));
            for (const auto& message : devices.Device(0).Messages()) {
                std::printf("%lld", static_cast<long long>(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(message.time).count()));
                for (uint8_t b : message.bytes)
                    std::printf(" %u", b);
                std::printf("\n");
            }
            std::printf("end %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count()));
        } else if (args[0] == "load-smf" && args.size() == 2) {
            m.LoadFromMidiFile(args[1]);
            for (int32_t i = 0; i <= m.HighIndex; ++i)
                std::printf("%d %d %d\n", m.Pitches[i], m.Durations[i], m.Velocities[i]);
        } else {
            return Usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
