// The platform layer: timers on the virtual clock (and once on Qt's loop
// and on a thread clock), ownership, the random source, the MIDI output layer and names quoted for
// people.

#include "ClockModes.h"
#include "Fixtures.h"

#include "platform/QtClock.h"
#include "platform/Quoting.h"
#include "platform/Random.h"
#include "platform/ThreadClock.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace testing_support;
using platform::TTimer;

namespace {

using std::chrono::milliseconds;
using Ms = std::vector<milliseconds>;

milliseconds InMs(platform::Nanos t) { return std::chrono::duration_cast<milliseconds>(t); }

// Timers on both virtual clocks. Each tick is recorded at the moment it was
// due (TTimer::Due), which the late clock must not change; when it came is
// checked against that.
class TimerTest : public VirtualWorld, public ::testing::WithParamInterface<ClockMode> {
protected:
    Ms ticks;

    void SetUp() override { UseClockMode(clock, GetParam()); }

    std::unique_ptr<TTimer> Counting(uint32_t interval)
    {
        auto t = std::make_unique<TTimer>(nullptr);
        t->SetInterval(interval);
        t->SetOnTimer([this](platform::TObject* sender) { Record(*static_cast<TTimer*>(sender)); });
        return t;
    }
    void Record(const TTimer& t)
    {
        ticks.push_back(InMs(t.Due()));
        EXPECT_GE(clock.Now(), t.Due()); // never early
    }
    void At(milliseconds t) { clock.AdvanceTo(t); }
};

TEST_P(TimerTest, StartsEnabledWithOneSecondAndTicksEveryInterval)
{
    TTimer plain(nullptr);
    EXPECT_TRUE(plain.Enabled());
    EXPECT_EQ(plain.Interval(), 1000u);

    auto t = Counting(100);
    At(350ms);
    EXPECT_EQ(ticks, (Ms{100ms, 200ms, 300ms}));
}

TEST_P(TimerTest, NeverTicksWithIntervalZeroDisabledOrWithoutHandler)
{
    auto zero = Counting(0);
    auto disabled = Counting(10);
    disabled->SetEnabled(false);
    TTimer noHandler(nullptr);
    noHandler.SetInterval(10);
    At(1000ms);
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_P(TimerTest, EnablingStartsAFreshPeriodAndRewritingAValueChangesNothing)
{
    auto t = Counting(100);
    At(60ms);
    t->SetEnabled(true); // already enabled: no restart
    t->SetInterval(100); // same value: no restart
    At(110ms);
    EXPECT_EQ(ticks, Ms{100ms});

    t->SetEnabled(false);
    At(140ms);
    t->SetEnabled(true);
    At(240ms);
    EXPECT_EQ(ticks.back(), 240ms);

    At(250ms);
    t->SetInterval(50); // another value while running: fresh period from 250
    At(300ms);
    EXPECT_EQ(ticks.back(), 300ms);
}

TEST_P(TimerTest, AHandlerMayFreeItsOwnTimer)
{
    auto* t = new TTimer(nullptr);
    int calls = 0;
    t->SetInterval(10);
    t->SetOnTimer([&](platform::TObject* sender) {
        ++calls;
        delete sender;
    });
    At(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_P(TimerTest, AnExceptionLeavingTheHandlerReachesTheErrorReportAndTheTimerGoesOn)
{
    TTimer t(nullptr);
    t.SetInterval(10);
    t.SetOnTimer([](platform::TObject*) { throw std::runtime_error("handler failed"); });
    At(25ms);
    EXPECT_EQ(reported, (std::vector<std::string>{"handler failed", "handler failed"}));
}

TEST_P(TimerTest, DueTimersFireInTimeOrder)
{
    std::vector<int> order;
    TTimer a(nullptr), b(nullptr);
    a.SetInterval(30);
    b.SetInterval(20);
    a.SetOnTimer([&](platform::TObject*) { order.push_back(30); });
    b.SetOnTimer([&](platform::TObject*) { order.push_back(20); });
    At(60ms);
    // At 60 ms both are due; the one armed first (at 30 ms) goes first.
    EXPECT_EQ(order, (std::vector<int>{20, 30, 20, 30, 20}));
}

TEST_P(TimerTest, NeverTicksInsideItsOwnHandlerWhateverTheHandlerDoes)
{
    // A handler that runs the event loop (a modal dialog, say) past the next
    // due times, once leaving the timer as it was and once re-enabling it.
    for (const bool reEnable : {false, true}) {
        SCOPED_TRACE(reEnable ? "handler disables and re-enables" : "handler leaves the timer running");
        ticks.clear();
        const auto origin = InMs(clock.Now());
        int depth = 0, deepest = 0;
        auto t = std::make_unique<TTimer>(nullptr);
        t->SetInterval(20);
        t->SetOnTimer([&](platform::TObject*) {
            deepest = std::max(deepest, ++depth);
            Record(*t);
            if (ticks.size() == 1) {
                if (reEnable) {
                    t->SetEnabled(false);
                    t->SetEnabled(true);
                }
                clock.AdvanceTo(clock.Now() + 50ms); // the nested loop
            }
            --depth;
        });
        At(origin + 200ms);
        EXPECT_EQ(deepest, 1);
        // Every tick once, on the schedule: the nested loop's lateness is
        // made up after it, none is skipped and none comes twice.
        Ms expected;
        for (int k = 1; k <= 10; ++k)
            expected.push_back(origin + k * 20ms);
        EXPECT_EQ(ticks, expected);
    }
}

RSD_ON_BOTH_CLOCKS(TimerTest);

// Lateness of chosen ticks, and how it is made up.
class LateTimerTest : public VirtualWorld {
protected:
    using Ticks = std::vector<std::pair<milliseconds, milliseconds>>; // (due, came)
    Ticks ticks;

    void Count(TTimer& t, const platform::TimerClock& on)
    {
        t.SetOnTimer([this, &on](platform::TObject* s) {
            ticks.emplace_back(InMs(static_cast<TTimer*>(s)->Due()), InMs(on.Now()));
        });
    }
};

TEST_F(LateTimerTest, LatenessIsMadeUpOnTheScheduleWithoutABurst)
{
    struct Case {
        const char* name;
        std::map<milliseconds, milliseconds> late; // by deadline
        Ticks ticks;
    };
    const Case cases[] = {
        {"late by less than a period: the next tick is on time", {{40ms, 12ms}},
         {{20ms, 20ms}, {40ms, 52ms}, {60ms, 60ms}, {80ms, 80ms}}},
        {"late by three periods: 5 ms steps until the schedule is met", {{20ms, 65ms}},
         {{20ms, 85ms}, {40ms, 90ms}, {60ms, 95ms}, {80ms, 100ms}, {100ms, 105ms}, {120ms, 120ms}}},
        {"late by 18 of 20 ms: the next step is 5 ms, not 2", {{40ms, 18ms}},
         {{20ms, 20ms}, {40ms, 58ms}, {60ms, 63ms}, {80ms, 80ms}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ticks.clear();
        platform::VirtualClock late;
        const platform::ClockService::Scope scope(late);
        late.SetLateness([&c](platform::Nanos deadline) {
            const auto it = c.late.find(InMs(deadline));
            return it == c.late.end() ? platform::Nanos(0) : platform::Nanos(it->second);
        });
        TTimer t(nullptr);
        t.SetInterval(20);
        Count(t, late);
        late.AdvanceTo(c.ticks.back().second);
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST_F(LateTimerTest, EnableFromCountsTheFirstPeriodFromAMomentPast)
{
    clock.AdvanceTo(100ms);
    TTimer t(nullptr);
    t.SetEnabled(false);
    t.SetInterval(30);
    Count(t, clock);
    t.EnableFrom(80ms);
    EXPECT_EQ(t.Due(), 110ms);
    t.EnableFrom(10ms); // its first period is long over: made up at once
    clock.AdvanceTo(150ms);
    EXPECT_EQ(ticks, (Ticks{{40ms, 105ms}, {70ms, 110ms}, {100ms, 115ms}, {130ms, 130ms}}));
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

// An alarm that counts its rings, notes whether one came while Arm ran, and
// ends the event loop.
struct Bell final : platform::Alarm {
    int rings = 0;
    bool arming = false;
    bool rangInsideArm = false;
    platform::Nanos rangAt{0};
    void Ring() override
    {
        ++rings;
        rangInsideArm = rangInsideArm || arming;
        rangAt = platform::ClockService::Current().Now();
        QCoreApplication::quit();
    }
};

TEST(QtClockTest, ADeadlineAlreadyPassedRingsFromTheLoopNeverInsideArm)
{
    // Ringing inside Arm re-entered a timer that re-armed itself from its own
    // tick, and a handler freeing it there left the outer tick on freed memory.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    platform::QtClock clock;
    Bell bell;
    bell.arming = true;
    clock.Arm(bell, clock.Now() - 5ms);
    bell.arming = false;
    EXPECT_FALSE(bell.rangInsideArm);
    QTimer::singleShot(2000ms, Qt::PreciseTimer, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(bell.rings, 1);
    clock.Forget(bell);
}

TEST(QtClockTest, AWaitLongerThanQtTakesIsChainedAndEndsWhenDue)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    platform::QtClock clock(20ms); // Qt's limit, brought down to where a test can see it
    Bell bell;
    const platform::Nanos deadline = clock.Now() + 75ms;
    clock.Arm(bell, deadline);
    QTimer::singleShot(2000ms, Qt::PreciseTimer, &app, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(bell.rings, 1);
    EXPECT_GE(bell.rangAt, deadline);
    clock.Forget(bell);
}

// Alarms on a thread clock, each noting where and when it rang. The test
// waits for rings under the clock's lock, as any thread that shares the
// alarms' state must hold it.
struct ThreadBell final : platform::Alarm {
    platform::ThreadClock& clock;
    std::vector<int>& order;
    std::condition_variable& rang;
    int name;
    platform::Nanos deadline{0}, rangAt{0};
    std::thread::id thread;
    ThreadBell(platform::ThreadClock& c, std::vector<int>& o, std::condition_variable& r, int n)
        : clock(c), order(o), rang(r), name(n)
    {
    }
    void Arm(platform::Nanos at)
    {
        deadline = at;
        clock.Arm(*this, at);
    }
    void Ring() override
    {
        rangAt = clock.Now();
        thread = std::this_thread::get_id();
        order.push_back(name);
        rang.notify_all();
    }
};

TEST(ThreadClockTest, AlarmsRingOnItsThreadInDeadlineOrderNeverEarlyAndNeverInsideArm)
{
    platform::ThreadClock clock;
    std::vector<int> order;
    std::condition_variable rang;
    std::vector<std::unique_ptr<ThreadBell>> bells;
    for (int i = 0; i < 5; ++i)
        bells.push_back(std::make_unique<ThreadBell>(clock, order, rang, i));
    std::unique_lock lock(clock.Lock());
    const platform::Nanos now = clock.Now();
    bells[0]->Arm(now + 60ms);
    bells[1]->Arm(now - 5ms); // already past: rings once the lock is let go
    bells[2]->Arm(now + 30ms);
    bells[3]->Arm(now + 30ms); // the same deadline: after the one armed first
    bells[4]->Arm(now + 20ms);
    bells[4]->Arm(now + 90ms); // moved
    EXPECT_TRUE(order.empty()) << "rang while the arming thread held the lock";
    clock.Disarm(*bells[0]);
    bells[0]->Arm(now + 70ms);
    ASSERT_TRUE(rang.wait_for(lock, 10s, [&] { return order.size() == 5; })) << order.size() << " rang";
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0, 4}));
    for (const auto& bell : bells) {
        SCOPED_TRACE(bell->name);
        EXPECT_GE(bell->rangAt, bell->deadline);
        EXPECT_NE(bell->thread, std::this_thread::get_id());
    }
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST(ThreadClockTest, ATimerTicksFromTheClocksThreadAndMayFreeItselfThere)
{
    platform::ThreadClock clock;
    const platform::ClockService::Scope scope(clock);
    std::condition_variable done;
    std::vector<platform::Nanos> dues;
    bool freed = false;
    std::unique_lock lock(clock.Lock());
    const platform::Nanos before = clock.Now();
    auto* t = new TTimer(nullptr);
    t->SetInterval(15);
    t->SetOnTimer([&](platform::TObject* sender) {
        auto* timer = static_cast<TTimer*>(sender);
        EXPECT_GE(clock.Now(), timer->Due());
        dues.push_back(timer->Due());
        if (dues.size() == 3) {
            delete timer;
            freed = true;
            done.notify_all();
        }
    });
    ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return freed; }));
    // Its schedule starts when it is set going, a moment after `before` on
    // a loaded machine; from there, every 15 ms however late each came.
    ASSERT_EQ(dues.size(), 3u);
    EXPECT_GE(dues[0] - before, 15ms);
    EXPECT_EQ(dues[1] - dues[0], 15ms) << "on the schedule, however late each came";
    EXPECT_EQ(dues[2] - dues[1], 15ms);
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST(ThreadClockTest, StoppedItRingsNothingUntilAnAlarmIsArmedAgain)
{
    platform::ThreadClock clock;
    std::vector<int> order;
    std::condition_variable rang;
    ThreadBell early(clock, order, rang, 1), late(clock, order, rang, 2);
    {
        std::unique_lock lock(clock.Lock());
        early.Arm(clock.Now());
        late.Arm(clock.Now() + 50ms);
        ASSERT_TRUE(rang.wait_for(lock, 10s, [&] { return !order.empty(); }));
    }
    clock.Stop();
    std::this_thread::sleep_for(80ms);
    std::unique_lock lock(clock.Lock());
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(clock.Armed(), 1u) << "still armed, never rung";
    early.Arm(clock.Now());
    ASSERT_TRUE(rang.wait_for(lock, 10s, [&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1})) << "the overdue one first";
}

TEST(ThreadClockTest, AChildOfAForkForgetsTheParentsThreadAndRingsOnItsOwn)
{
    platform::ThreadClock clock;
    std::vector<int> order;
    std::condition_variable rang;
    ThreadBell parents(clock, order, rang, 1), childs(clock, order, rang, 2);
    {
        std::unique_lock lock(clock.Lock());
        parents.Arm(clock.Now()); // the thread runs, and the alarm is the parent's
        ASSERT_TRUE(rang.wait_for(lock, 10s, [&] { return !order.empty(); }));
        parents.Arm(clock.Now() + 1h);
    }
    clock.Lock().lock(); // no ring under way across the fork
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        clock.ForgetAfterFork();
        std::unique_lock lock(clock.Lock());
        const bool forgot = clock.Armed() == 0;
        childs.Arm(clock.Now());
        const bool ringsHere = rang.wait_for(lock, 10s, [&] { return order.size() == 2; });
        std::_Exit(forgot && ringsHere && order.back() == 2 ? 0 : 1);
    }
    clock.Lock().unlock();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's alarm did not ring there alone";
    const std::lock_guard lock(clock.Lock());
    EXPECT_EQ(clock.Armed(), 1u) << "the parent keeps its own";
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

TEST_F(MidiLayerTest, StampsNeverGoBackwardsOnOneHandle)
{
    using platform::Nanos;
    const auto a = platform::MidiOutOpen(0);
    const auto b = platform::MidiOutOpen(1);
    clock.AdvanceTo(500ms);
    platform::MidiOutShortMsg(a, 0x00643C90, 100ms);
    platform::MidiOutShortMsg(a, 0x007F3C80, 40ms); // due before the last one: held back to it
    platform::MidiOutShortMsg(b, 0x00643C90, 40ms); // another handle keeps its own
    platform::MidiOutShortMsg(a, 0x00643C90);       // no stamp: now
    platform::MidiOutShortMsg(a, 0x007F3C80, 300ms);
    std::vector<std::pair<Nanos, Nanos>> got; // (time, stamp)
    for (const auto& m : device().Messages())
        got.emplace_back(m.time, m.stamp);
    EXPECT_EQ(got, (std::vector<std::pair<Nanos, Nanos>>{{500ms, 100ms}, {500ms, 100ms}, {500ms, 500ms}, {500ms, 500ms}}));
    ASSERT_EQ(devices.Device(1).Messages().size(), 1u);
    EXPECT_EQ(devices.Device(1).Messages()[0].stamp, 40ms);
    platform::MidiOutClose(a);
    platform::MidiOutClose(b);
}

// Each name that does not print as ls --quoting-style=shell-escape-always
// quotes it in a UTF-8 locale, and bash reads each quoted form back to the
// very bytes.
TEST(QuotingTest, ANameThatDoesNotPrintIsQuotedAsLsQuotesItAndPastesBack)
{
    struct Case {
        const char* name;
        std::string bytes, printable;
    };
    const Case cases[] = {
        {"a plain name, as it is", "row.tnd", "row.tnd"},
        {"spaces, quotes and UTF-8 print", "it's \"my\" café.tnd", "it's \"my\" café.tnd"},
        {"colour and a window title", "\x1b[31mRED\x1b]0;PWNED\a.tnd",
         R"(''$'\033''[31mRED'$'\033'']0;PWNED'$'\a''.tnd')"},
        {"a control byte last", "end\x1b", R"('end'$'\033')"},
        {"controls in a row share one escape", "\x01\x1fz", R"(''$'\001\037''z')"},
        {"the letters of C's escapes, and DEL", "t\tn\nr\rv\vf\fb\bx\x7f",
         R"('t'$'\t''n'$'\n''r'$'\r''v'$'\v''f'$'\f''b'$'\b''x'$'\177')"},
        {"a C1 control (CSI) in UTF-8", "c1\xc2\x9b.tnd", R"('c1'$'\302\233''.tnd')"},
        {"the line separator", "\xe2\x80\xa8ls", R"(''$'\342\200\250''ls')"},
        {"bytes that are no UTF-8", "\xff\xfe.tnd", R"(''$'\377\376''.tnd')"},
        {"a surrogate, an overlong form, beyond Unicode", "\xed\xa0\x80s\xc0\xafo\xf4\x90\x80\x80q",
         R"(''$'\355\240\200''s'$'\300\257''o'$'\364\220\200\200''q')"},
        {"a character cut short at the end", "cut\xe2\x80", R"('cut'$'\342\200')"},
        {"shell characters stay inside the quotes", "!$`\\\x1b", R"('!$`\'$'\033')"},
        // ls writes '''it'\''s'$'\033', an empty '' more.
        {"a single quote beside a control byte", "it's\x1b", R"('it'\''s'$'\033')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::PrintableName(c.bytes), c.printable);
        const bool prints = c.printable == c.bytes;
        EXPECT_EQ(platform::QuotedName(c.bytes), prints ? "\"" + c.bytes + "\"" : c.printable);
        if (prints)
            continue;
        QProcess bash;
        bash.start("bash", {"-c", QString::fromStdString("printf %s " + c.printable)});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.readAllStandardOutput().toStdString(), c.bytes);
    }
    // In a line of text, only what does not print is escaped.
    EXPECT_EQ(platform::PrintableText("not expected: \x1b[2J, \xff\xfe\x1b"),
              R"(not expected: $'\033'[2J, $'\377\376\033')");
    EXPECT_EQ(platform::PrintableText("it's \"fine\""), "it's \"fine\"");
}

} // namespace
