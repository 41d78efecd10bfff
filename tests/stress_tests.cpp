// The public API under random use on Qt's real event loop: calls in a seeded
// random order, handlers that throw, destroy components, run nested event
// loops and keep the loop busy, so ticks come late on purpose. Built with the
// sanitizers, this is where a freed timer or component touched again shows.
//
//   RSD_STRESS_SEED=<n>     repeat one run (the seed is printed first)
//   RSD_STRESS_SECONDS=<s>  how long the random run lasts (default 4)

#include "Fixtures.h"
#include "RealLoop.h"

#include "platform/ErrorReport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

using namespace testing_support;

namespace {

void BusyFor(std::chrono::microseconds time)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.nsecsElapsed() < std::chrono::duration_cast<std::chrono::nanoseconds>(time).count()) {
    }
}

// Runs the event loop for about this long, as a dialog or a busy moment of
// the program would.
void RunLoopFor(std::chrono::microseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(time), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

long EnvOr(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

// Stamps never go backwards on one opening of a device, and none lies ahead
// of the moment its message arrived.
void ExpectStampsInOrder(platform::RecordingMidiDevices& devices, int count)
{
    for (int d = 0; d < count; ++d) {
        SCOPED_TRACE("device " + std::to_string(d));
        std::map<int, platform::Nanos> last; // by port
        const auto& got = devices.Device(d).Messages();
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(got[i].stamp, got[i].time) << "message " << i;
            const auto [it, first] = last.emplace(got[i].port, got[i].stamp);
            ASSERT_GE(got[i].stamp, it->second) << "message " << i;
            it->second = got[i].stamp;
        }
    }
}

TEST(RealLoopStress, TicksLateByNearlyAPeriodEndEveryNoteOnce)
{
    // A timed note of 1 ms and a playback of 5 ms steps, with the loop kept
    // busy for just under, at and just over a period before each tick: the
    // tick then comes late by nearly a period, or by more.
    RealLoop loop;
    TMidiArray m(nullptr);
    m.OpenDevice(0);
    m.Clear();
    for (int32_t pitch : {60, 62, 64})
        m.AddNote(pitch, 5, 100);
    int notes = 0;
    QElapsedTimer budget;
    budget.start();
    for (int i = 0; i < 600 && budget.elapsed() < 2500; ++i) {
        const auto late = std::chrono::microseconds(1900 + 20 * (i % 10));
        m.PlayNote(61, 1, 100);
        ++notes;
        BusyFor(late);
        RunLoopFor(3ms);
        if (i % 20 == 0) {
            m.Play(0, 100, 0, 127);
            for (int step = 0; step < 4; ++step) {
                BusyFor(late * 5 / 2);
                RunLoopFor(2ms);
            }
        }
    }
    RunLoopFor(50ms);
    EXPECT_EQ(m.ActiveTimers(), 0);
    int ons = 0, offs = 0;
    for (const auto& msg : loop.devices.Device(0).Messages())
        if (msg.bytes[1] == 60) {
            ons += msg.bytes[0] == 0x90;
            offs += msg.bytes[0] == 0x80;
        }
    EXPECT_EQ(ons, notes);
    EXPECT_EQ(offs, notes);
    ExpectStampsInOrder(loop.devices, 1);
}

// The random run. Each component has a device of its own (number = its
// slot), so the stamps of one device come from one component.
class RandomRun {
public:
    explicit RandomRun(unsigned seed) : random_(seed) {}

    void Run(std::chrono::milliseconds length)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < length.count())
            Step();
        for (auto& c : components_)
            Destroy(c);
        RunLoopFor(30ms); // nothing may tick into what is gone
    }

    RealLoop loop;
    int reported = 0;
    long steps = 0;

private:
    static constexpr int kSlots = 2; // RealLoop has two devices

    int Draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool Chance(int percent) { return Draw(100) < percent; }

    void Step()
    {
        ++steps;
        const int slot = Draw(kSlots);
        TMidiArray*& c = components_[static_cast<std::size_t>(slot)];
        if (c == nullptr) {
            Create(slot);
            return;
        }
        try {
            Call(*c, slot);
        } catch (const std::exception&) {
            // Raised by a handler or refused (a zero tempo): the caller's to see.
        }
        switch (Draw(4)) {
        case 0:
            RunLoopFor(std::chrono::microseconds(Draw(4000)));
            break;
        case 1:
            BusyFor(std::chrono::microseconds(Draw(3000))); // the next ticks come late
            break;
        default:
            QCoreApplication::processEvents();
        }
    }

    void Create(int slot)
    {
        auto* c = new TMidiArray(nullptr);
        components_[static_cast<std::size_t>(slot)] = c;
        c->OpenDevice(slot);
        c->Clear();
        const int notes = 1 + Draw(6);
        for (int i = 0; i < notes; ++i)
            c->AddNote(40 + Draw(40), Draw(25), 1 + Draw(127));
        c->OnNoteStart = [this, slot](TObject*, int32_t, int32_t, bool& carryOn) {
            if (Chance(5))
                carryOn = false;
            Handle(slot);
        };
        c->OnNoteStop = [this, slot](TObject*) { Handle(slot); };
        c->OnPhraseStart = [this, slot](TObject*) { Handle(slot); };
        c->OnPhraseStop = [this, slot](TObject*) { Handle(slot); };
    }

    void Destroy(TMidiArray*& c)
    {
        delete std::exchange(c, nullptr);
    }

    void Call(TMidiArray& c, int slot)
    {
        switch (Draw(16)) {
        case 0:
        case 1: {
            static constexpr std::array<int32_t, 8> kDurations{0, 1, 2, 3, 5, 10, 40, -1};
            c.PlayNote(40 + Draw(50), kDurations[static_cast<std::size_t>(Draw(8))], 1 + Draw(127));
            break;
        }
        case 2:
            c.PlayNoteByName(Draw(2) != 0 ? "c#" : "rest", Draw(9), Draw(15), "ff");
            break;
        case 3:
        case 4: {
            static constexpr std::array<int32_t, 6> kTempos{100, 200, 400, 1000, -50, 0};
            c.Repeating = Chance(30);
            c.RepeatCount = Draw(4) - 1;
            c.Play(Draw(25) - 12, kTempos[static_cast<std::size_t>(Draw(6))], Draw(60), 40 + Draw(90));
            break;
        }
        case 5:
            c.Stop();
            break;
        case 6:
            c.NoteOn(40 + Draw(50), Draw(128));
            break;
        case 7:
            c.NoteOff(40 + Draw(50));
            break;
        case 8:
            c.OpenDevice(Chance(80) ? slot : 99); // 99: no device, silent
            break;
        case 9:
            c.SetChannel(Draw(17));
            c.SetVoice(Draw(130));
            break;
        case 10:
            c.AddNote(40 + Draw(40), Draw(25), 1 + Draw(127));
            break;
        case 11:
            c.SetHigh(Draw(12));
            break;
        case 12:
            c.Reverse(Chance(50), Chance(50), Chance(50));
            c.RotateLeft(Draw(5));
            break;
        case 13:
            c.Transpose(Draw(13) - 6);
            c.ScaleTempo(50 + Draw(300));
            break;
        case 14:
            if (TMidiArray* other = components_[static_cast<std::size_t>(Draw(kSlots))])
                Chance(50) ? c.Assign(other) : c.AssignTo(other);
            break;
        default:
            Destroy(components_[static_cast<std::size_t>(slot)]);
        }
    }

    // What a handler of the component in this slot does, now and then.
    void Handle(int slot)
    {
        TMidiArray*& self = components_[static_cast<std::size_t>(slot)];
        switch (Draw(40)) {
        case 0:
            throw std::runtime_error("handler failed");
        case 1:
            Destroy(self);
            break;
        case 2:
            Destroy(components_[static_cast<std::size_t>(Draw(kSlots))]);
            break;
        case 3:
        case 4:
            if (depth_ < 3) { // a modal dialog, or a few
                ++depth_;
                RunLoopFor(std::chrono::microseconds(Draw(6000)));
                --depth_;
            }
            break;
        case 5:
            BusyFor(std::chrono::microseconds(Draw(2500)));
            break;
        case 6:
            self->Stop();
            break;
        case 7:
            if (depth_ < 3) {
                ++depth_;
                self->PlayNote(40 + Draw(50), Draw(8), 100);
                --depth_;
            }
            break;
        case 8:
            if (depth_ < 3) {
                ++depth_;
                self->Play(0, 200, 0, 127);
                --depth_;
            }
            break;
        default:
            break;
        }
    }

    std::mt19937 random_;
    std::array<TMidiArray*, kSlots> components_{};
    int depth_ = 0;
};

TEST(RealLoopStress, RandomCallsWithUnrulyHandlers)
{
    const auto seed = static_cast<unsigned>(EnvOr("RSD_STRESS_SEED", static_cast<long>(std::random_device{}() >> 1)));
    const long seconds = EnvOr("RSD_STRESS_SECONDS", 4);
    std::fprintf(stderr, "stress seed %u, %ld s (repeat with RSD_STRESS_SEED=%u)\n", seed, seconds, seed);
    SCOPED_TRACE("stress seed " + std::to_string(seed));

    RandomRun run(seed);
    platform::FunctionErrorReport report([&run](const std::string&) { ++run.reported; });
    const platform::ErrorReportService::Scope scope(report);
    run.Run(std::chrono::seconds(seconds));
    std::fprintf(stderr, "%ld steps, %d errors reported from ticks\n", run.steps, run.reported);
    EXPECT_GT(run.steps, 0);
    ExpectStampsInOrder(run.loop.devices, 2);
}

} // namespace
