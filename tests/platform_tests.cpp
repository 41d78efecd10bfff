// The platform layer: timers on the virtual clock (and once on Qt's loop),
// ownership, the random source and the MIDI output layer.

#include "Fixtures.h"

#include "platform/Random.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

using namespace testing_support;
using platform::TTimer;

namespace {

class TimerTest : public VirtualWorld {
protected:
    std::vector<std::chrono::milliseconds> ticks;

    std::unique_ptr<TTimer> Counting(uint32_t interval)
    {
        auto t = std::make_unique<TTimer>(nullptr);
        t->SetInterval(interval);
        t->SetOnTimer([this](platform::TObject*) { ticks.push_back(Now()); });
        return t;
    }
    std::chrono::milliseconds Now() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()); }
};

TEST_F(TimerTest, StartsEnabledWithOneSecondAndTicksEveryInterval)
{
    TTimer plain(nullptr);
    EXPECT_TRUE(plain.Enabled());
    EXPECT_EQ(plain.Interval(), 1000u);

    auto t = Counting(100);
    clock.Advance(350ms);
    EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms}));
}

TEST_F(TimerTest, NeverTicksWithIntervalZeroDisabledOrWithoutHandler)
{
    auto zero = Counting(0);
    auto disabled = Counting(10);
    disabled->SetEnabled(false);
    TTimer noHandler(nullptr);
    noHandler.SetInterval(10);
    clock.Advance(1000ms);
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_F(TimerTest, EnablingStartsAFreshPeriodAndRewritingAValueChangesNothing)
{
    auto t = Counting(100);
    clock.Advance(60ms);
    t->SetEnabled(true); // already enabled: no restart
    t->SetInterval(100); // same value: no restart
    clock.Advance(50ms);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], 100ms);

    t->SetEnabled(false);
    clock.Advance(30ms); // now 140
    t->SetEnabled(true);
    clock.Advance(100ms);
    EXPECT_EQ(ticks.back(), 240ms);

    t->SetInterval(50); // another value while running: fresh period from 240
    clock.Advance(50ms);
    EXPECT_EQ(ticks.back(), 290ms);
}

TEST_F(TimerTest, AHandlerMayFreeItsOwnTimer)
{
    auto* t = new TTimer(nullptr);
    int calls = 0;
    t->SetInterval(10);
    t->SetOnTimer([&](platform::TObject* sender) {
        ++calls;
        delete sender;
    });
    clock.Advance(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_F(TimerTest, AnExceptionLeavingTheHandlerReachesTheErrorReportAndTheTimerGoesOn)
{
    TTimer t(nullptr);
    t.SetInterval(10);
    t.SetOnTimer([](platform::TObject*) { throw std::runtime_error("handler failed"); });
    clock.Advance(25ms);
    EXPECT_EQ(reported, (std::vector<std::string>{"handler failed", "handler failed"}));
}

TEST_F(TimerTest, DueTimersFireInTimeOrder)
{
    std::vector<int> order;
    TTimer a(nullptr), b(nullptr);
    a.SetInterval(30);
    b.SetInterval(20);
    a.SetOnTimer([&](platform::TObject*) { order.push_back(30); });
    b.SetOnTimer([&](platform::TObject*) { order.push_back(20); });
    clock.Advance(60ms);
    // At 60 ms both are due; the one armed first (at 30 ms) goes first.
    EXPECT_EQ(order, (std::vector<int>{20, 30, 20, 30, 20}));
}

TEST_F(TimerTest, OwnerDestroysWhatItOwns)
{
    bool gone = false;
    struct Watched : platform::TComponent {
        bool& flag;
        Watched(platform::TComponent* owner, bool& f) : platform::TComponent(owner), flag(f) {}
        ~Watched() override { flag = true; }
    };
    {
        platform::TComponent owner(nullptr);
        auto* child = new Watched(&owner, gone);
        EXPECT_EQ(child->Owner(), &owner);
        EXPECT_EQ(owner.Components().size(), 1u);
    }
    EXPECT_TRUE(gone);
}

TEST(QtClockTest, TimerTicksOnTheRealEventLoop)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 tickedAt = -1;
    auto* t = new TTimer(nullptr);
    t->SetInterval(30);
    t->SetOnTimer([&](platform::TObject* sender) {
        tickedAt = elapsed.nsecsElapsed();
        delete sender;
        QCoreApplication::quit();
    });
    QTimer::singleShot(2000, &app, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(QCoreApplication::exec(), 0);
    EXPECT_GE(tickedAt, 30'000'000); // never early
}

TEST(RandomTest, DrawsStayInRange)
{
    platform::DefaultRandom random;
    random.Seed(7);
    for (int i = 0; i < 10000; ++i) {
        const int32_t v = random.Integer(12);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 12);
        const long double r = random.Real();
        ASSERT_GE(r, 0.0L);
        ASSERT_LT(r, 1.0L);
    }
    EXPECT_EQ(random.Integer(0), 0);
    EXPECT_EQ(random.Integer(-5), 0);
}

// Pinned values, from a model of std::mt19937_64 and of the two draws
// written apart from this code: a seed must give these on every machine and
// build, and the draws must not drift from what they give today.
TEST(RandomTest, ASeedGivesTheSameDrawsEverywhere)
{
    platform::DefaultRandom random;
    random.Seed(20261215);
    std::vector<int32_t> integers;
    for (int i = 0; i < 8; ++i)
        integers.push_back(random.Integer(12));
    EXPECT_EQ(integers, (std::vector<int32_t>{10, 9, 7, 9, 6, 0, 7, 7}));
    EXPECT_EQ(random.Real(), 14777499005805645391.0L * 0x1p-64L); // exact in long double
    random.SeedFromClock();
    random.Seed(20261215);
    EXPECT_EQ(random.Integer(12), 10);
}

TEST(RandomTest, ScriptedSourceAnswersInOrderAndRecordsEveryDraw)
{
    platform::ScriptedRandom scripted;
    scripted.Integers({3, 1}).Reals({0.25L});
    platform::RandomService::Scope scope(scripted);
    EXPECT_EQ(platform::RandomService::Current().Integer(5), 3);
    EXPECT_EQ(platform::RandomService::Current().Real(), 0.25L);
    EXPECT_EQ(platform::RandomService::Current().Integer(4), 1);
    using D = platform::ScriptedRandom::Draw;
    EXPECT_EQ(scripted.draws, (std::vector<D>{{D::kInteger, 5}, {D::kReal, 0}, {D::kInteger, 4}}));
}

class MidiLayerTest : public VirtualWorld {};

TEST_F(MidiLayerTest, SendsAsManyBytesAsTheStatusTakes)
{
    const auto handle = platform::MidiOutOpen(0);
    ASSERT_NE(handle, platform::kNullMidiOut);
    platform::MidiOutShortMsg(handle, 0x00643C90); // note-on
    platform::MidiOutShortMsg(handle, 0xAB007FC0); // program change: one data byte
    platform::MidiOutShortMsg(handle, 0x000000F8); // clock: status alone
    platform::MidiOutShortMsg(handle, 0x0000003C); // no status byte: nothing
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0xC0, 0x7F}, {0xF8}}));
    platform::MidiOutClose(handle);
    EXPECT_EQ(device().Closes(), 1);
}

TEST_F(MidiLayerTest, NullClosedAndMissingDevicesTakeMessagesSilently)
{
    platform::MidiOutShortMsg(platform::kNullMidiOut, 0x00643C90);
    platform::MidiOutClose(platform::kNullMidiOut);
    EXPECT_EQ(platform::MidiOutOpen(99), platform::kNullMidiOut);
    EXPECT_EQ(platform::MidiOutOpen(-1), platform::kNullMidiOut);

    const auto stale = platform::MidiOutOpen(0);
    platform::MidiOutClose(stale);
    const auto fresh = platform::MidiOutOpen(0);
    EXPECT_NE(stale, fresh); // a stale handle never reaches a later open
    platform::MidiOutShortMsg(stale, 0x00643C90);
    EXPECT_TRUE(sent().empty());
    platform::MidiOutClose(fresh);
}

} // namespace
