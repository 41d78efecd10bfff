// System MIDI ports on a real JACK server: a dummy-backend jackd (no sound
// card) and jack_midi_dump as the receiving port. Both run as children of
// this test under a server name of its own, and are stopped after each test,
// whatever its outcome.

#include "Fixtures.h"
#include "JackReceiver.h"
#include "JackRecorder.h"
#include "JackTurn.h"

#include "devices/JackServer.h"
#include "devices/MidiFluidSynth.h"
#include "devices/MidiJack.h"
#include "devices/MidiSystemDevices.h"
#include "devices/SynthRender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

using namespace testing_support;
using devices::MidiSystemDevices;
using devices::SystemMidiApi;

namespace {

// A child process, stopped by the destructor. It is also stopped when this
// test process dies, so a crash leaves no server behind.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGINT); });
        process_.start();
        process_.waitForStarted(5000);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Without an event loop the state is only updated when asked to wait.
    bool Running() { return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0); }
    bool Finish(int wait) { return process_.waitForFinished(wait); }
    // SIGSTOP, then SIGCONT `stopped` later: it wakes late for what fell
    // due meanwhile, as a loaded machine makes it.
    void Pause(std::chrono::milliseconds stopped)
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
        std::this_thread::sleep_for(stopped);
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    }
    // SIGKILL: gone at once, with no word to its clients.
    void Kill()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

    void Stop()
    {
        // SIGINT first: jackd and jack_midi_dump both close cleanly on it.
        // A client that merely dies holds up the server's own exit by
        // seconds, and a server that is killed leaves files in /dev/shm.
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
        if (process_.waitForFinished(5000))
            return;
        process_.kill();
        process_.waitForFinished(3000);
    }

    // Everything printed so far, waiting up to `wait` for more.
    std::string Output(int wait = 0)
    {
        process_.waitForReadyRead(wait);
        output_ += process_.readAllStandardOutput().toStdString();
        return output_;
    }
    std::string Errors()
    {
        process_.waitForFinished(100);
        return process_.readAllStandardError().toStdString();
    }

private:
    QProcess process_;
    std::string output_;
};

// Polls `done` until it holds or `seconds` pass.
template <typename Done>
bool WaitFor(Done done, int seconds = 10)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The messages jack_midi_dump printed, one a line: "   0: 90 3c 64 note on ...".
std::vector<Bytes> DumpedMessages(const std::string& text)
{
    std::vector<Bytes> messages;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream words(line.substr(colon + 1));
        std::string word;
        Bytes bytes;
        while (words >> word && word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1]))
            bytes.push_back(static_cast<uint8_t>(std::stoi(word, nullptr, 16)));
        if (!bytes.empty())
            messages.push_back(bytes);
    }
    return messages;
}

class JackPorts : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    // JACK keeps one table of eight servers for the whole machine, and a
    // server that dies without unregistering keeps its row until a server of
    // the same name starts again: the one fixed name of every test's server,
    // taken in turns, so a killed server costs no row.
    const std::string server = "rsd-test";
    std::unique_ptr<JackTurn> turn;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<Child> jackd;
    // The ports that tests open; JACK MIDI chosen outright, so that the test
    // also runs where the ALSA sequencer exists.
    MidiSystemDevices devices{{{}, SystemMidiApi::Jack}};

    void SetUp() override
    {
        for (const char* program : {"jackd", "jack_midi_dump", "jack_lsp"})
            ASSERT_FALSE(QStandardPaths::findExecutable(program).isEmpty())
                << program << " is missing: install jackd2";
        // A server name of the tests' own: other JACK servers on the machine
        // neither disturb them nor are disturbed.
        turn = std::make_unique<JackTurn>(server);
        ASSERT_TRUE(turn->Held()) << turn->Problem();
        ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        environment.insert("JACK_DEFAULT_SERVER", QString::fromStdString(server));
        environment.insert("JACK_NO_START_SERVER", "1");

        if (!StartServer()) {
            // The test command requires the server; elsewhere a machine
            // without one only skips.
            if (std::getenv("RSD_REQUIRE_JACK") != nullptr)
                FAIL() << "no JACK server came up: " << jackd->Errors();
            GTEST_SKIP() << "jackd cannot run here (no JACK server came up): " << jackd->Errors();
        }
    }

    // --sync: the server waits for its clients each cycle. Asynchronous, a
    // client late on a loaded machine (no real-time priority here) loses
    // its cycle's MIDI, which no client can help.
    bool StartServer(const QStringList& driverOptions = {})
    {
        jackd = std::make_unique<Child>(
            "jackd",
            QStringList{"--no-realtime", "--sync", "-n", QString::fromStdString(server), "-d", "dummy"} + driverOptions,
            environment);
        return WaitFor([&] { return !jackd->Running() || devices::JackServerRunning(); }) && jackd->Running();
    }

    void TearDown() override
    {
        dumps.clear();
        if (jackd)
            jackd->Stop();
    }

    // Starts jack_midi_dump as client `name` and waits for its port to be
    // listed; returns the port's device number, or -1.
    int32_t StartDump(const std::string& name)
    {
        dumps[name] = std::make_unique<Child>("jack_midi_dump", QStringList{QString::fromStdString(name)}, environment);
        int32_t number = -1;
        WaitFor([&] {
            number = NumberOf(name + ":input");
            return number >= 0;
        });
        // Listed as soon as it is registered; connections to it take once its
        // client is active, a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return number;
    }
    void StopDump(const std::string& name) { dumps.erase(name); }

    // jack_lsp -c: every port, each followed by the ports it connects to.
    std::string PortsAndConnections()
    {
        Child lsp("jack_lsp", {"-c"}, environment);
        lsp.Finish(5000);
        return lsp.Output();
    }
    Child& Dump(const std::string& name) { return *dumps.at(name); }

    int32_t NumberOf(const std::string& port)
    {
        for (const auto& d : devices.List())
            if (d.name == port)
                return d.number;
        return -1;
    }

    std::map<std::string, std::unique_ptr<Child>> dumps;
};

TEST_F(JackPorts, APortReceivesExactlyTheBytesTheComponentSends)
{
    const int32_t number = StartDump("rsd-dump");
    ASSERT_GE(number, 1);

    platform::MidiDeviceService::Scope scope(devices);
    {
        TMidiArray m(nullptr);
        m.OpenDevice(number);
        m.OnNoteStop = [](TObject*) { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); };
        m.NoteOn(129, 100); // 0x90 0x80 0x64: malformed on the wire, so never sent
        m.PlayNote(61, 100, 100);
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
        ASSERT_EQ(QCoreApplication::exec(), 0) << "the note-off never came";
        m.SetVoice(5);
        EXPECT_NE(PortsAndConnections().find("Range Serialism Demo:out\n   rsd-dump:input"), std::string::npos);
    } // closed with the component; what was sent still goes
    {
        // Opened again, the device takes the port it had: no new port, no
        // change to JACK's graph.
        TMidiArray m(nullptr);
        m.OpenDevice(number);
        const std::string wired = PortsAndConnections();
        EXPECT_NE(wired.find("Range Serialism Demo:out\n   rsd-dump:input"), std::string::npos) << wired;
        EXPECT_EQ(wired.find("Range Serialism Demo:out-2"), std::string::npos) << wired;
    }

    const std::vector<Bytes> expected{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x7F}, {0xC0, 0x05}};
    WaitFor([&] { return DumpedMessages(Dump("rsd-dump").Output(50)).size() >= expected.size(); }, 5);
    EXPECT_EQ(DumpedMessages(Dump("rsd-dump").Output()), expected) << Dump("rsd-dump").Output();
}

TEST_F(JackPorts, NumbersStayWithTheirPortsWhilePortsComeAndGo)
{
    const int32_t a = StartDump("rsd-a");
    const int32_t b = StartDump("rsd-b");
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    EXPECT_NE(a, b);

    StopDump("rsd-a");
    ASSERT_TRUE(WaitFor([&] { return NumberOf("rsd-a:input") < 0; }));
    EXPECT_EQ(NumberOf("rsd-b:input"), b);
    EXPECT_FALSE(devices.Open(a)) << "a number whose port is gone opens nothing";

    const int32_t c = StartDump("rsd-c");
    EXPECT_GE(c, 1);
    EXPECT_NE(c, a) << "a new port never takes the number of one that went away";
    EXPECT_NE(c, b);

    EXPECT_EQ(StartDump("rsd-a"), a) << "a port that comes back gets its number back";
    // Listed as its client registers it; open once the client is active.
    EXPECT_TRUE(WaitFor([&] { return devices.Open(a) != nullptr; }, 5));
}

TEST_F(JackPorts, TheAutomaticChoiceTakesJackOnlyWithoutTheAlsaSequencer)
{
    ASSERT_GE(StartDump("rsd-dump"), 1);
    const bool sequencer = ::access("/dev/snd/seq", F_OK) == 0;
    EXPECT_EQ(devices::ResolveSystemMidiApi(SystemMidiApi::Automatic),
              sequencer ? SystemMidiApi::Alsa : SystemMidiApi::Jack);
    MidiSystemDevices automatic;
    bool listed = false;
    for (const auto& d : automatic.List())
        listed = listed || d.name == "rsd-dump:input";
    EXPECT_EQ(listed, !sequencer);
}

TEST_F(JackPorts, TheSynthesizerPlaysIntoJackAndLeavesNothingBehind)
{
    devices::SynthOptions options;
    options.audioDrivers = {"jack"};
    auto port = devices::FluidSynthPort::Open(options);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
    EXPECT_EQ(port->AudioDriver(), "jack");
    const uint8_t noteOn[3] = {0x90, 0x3C, 0x64};
    port->Send(noteOn, 3, platform::ClockService::Current().Now());

    // Its outputs reach the server's playback ports without any wiring.
    const std::string wired = PortsAndConnections();
    EXPECT_NE(wired.find("Range Serialism Demo:left\n   system:playback_1"), std::string::npos) << wired;

    port.reset();
    EXPECT_EQ(PortsAndConnections().find("Range Serialism Demo"), std::string::npos);
}

TEST_F(JackPorts, TheSynthesizerTakesTheRateOfAServerThatRunsAtAnother)
{
    jackd->Stop();
    ASSERT_TRUE(StartServer({"-r", "44100"})) << jackd->Errors();
    devices::SynthOptions options;
    options.audioDrivers = {"jack"};
    auto port = devices::FluidSynthPort::Open(options);
    ASSERT_EQ(port->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
    EXPECT_EQ(port->SampleRate(), 44100.0) << "made at 48 kHz, it would sound a semitone and a half flat, and slow";
}

// Where the one sound in `audio` is first heard above FluidSynth's noise
// floor (some 1e-8); the end when it is not.
std::size_t Onset(const std::vector<float>& audio)
{
    const auto loud = std::find_if(audio.begin(), audio.end(), [](float x) { return std::fabs(x) > 1e-6f; });
    return static_cast<std::size_t>(loud - audio.begin());
}

const uint8_t kSideStick[3] = {0x99, 37, 100};

// Frames from where a side stick begins to where Onset finds it, as the same
// note rendered offline shows: there it begins at frame 0.
double SideStickOnsetDelay(double sampleRate)
{
    devices::RenderOptions options;
    options.sampleRate = static_cast<int>(sampleRate);
    const devices::TimedMessage note{0ns, {kSideStick[0], kSideStick[1], kSideStick[2]}, 3};
    return double(Onset(devices::RenderMessages({note}, 100ms, options).left));
}

TEST_F(JackPorts, TheSynthesizerSoundsANoteAtTheFrameOfItsStampPlusTheLatency)
{
    testing_support::JackRecorder recorder(2);
    const double frame = 1e9 / recorder.SampleRate(); // ns
    const double delay = SideStickOnsetDelay(recorder.SampleRate());
    ASSERT_LT(delay, 100);
    // Moments at several points of the server's 21 ms cycles. A synthesizer
    // of its own for each: FluidSynth's reverb outlasts a note by seconds,
    // and its tail would hide where the next one begins.
    for (const platform::Nanos offset : {0us, 3100us, 13700us}) {
        SCOPED_TRACE(offset.count());
        devices::SynthOptions options;
        options.audioDrivers = {"jack"};
        auto port = devices::FluidSynthPort::Open(options);
        ASSERT_EQ(port->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
        ASSERT_TRUE(recorder.Connect("^Range Serialism Demo:left$"));
        recorder.Start();
        const platform::Nanos due = devices::SteadyNow() + 300ms + offset;
        ASSERT_NE(port->SendAhead(kSideStick, 3, due), 0u);
        std::this_thread::sleep_for(due - devices::SteadyNow() + 200ms);
        const std::vector<float> audio = recorder.Stop();
        const std::size_t onset = Onset(audio);
        ASSERT_LT(onset, audio.size()) << "no sound";
        // It begins at the frame of its moment by the server's own cycle
        // times, never before: FluidSynth starts a voice at its next 64-frame
        // block, so up to 64 frames after (one more for rounding). Moments
        // guessed from when the output is called fall before it by the
        // call's delay.
        const double error =
            double((recorder.SteadyAt(double(onset) - delay) - (due + port->Latency())).count()) / frame;
        EXPECT_GE(error, -1);
        EXPECT_LE(error, 65);
        EXPECT_EQ(port->Counts().late, 0u);
    }
}

// A server that wakes late for a cycle puts the next cycle's start later
// (some 12 frames after a 10 ms late wake-up): that cycle's frames stand for
// a little more than their nominal time, and what falls due in that little
// more is its own. Delivered in the next cycle, it would be late (seen under
// load, a note 85-91 frames after its moment). Here the server is paused
// just before a cycle, with messages due around that cycle's nominal end.
TEST_F(JackPorts, TheSynthesizerIsOnTimeAfterACycleTheServerWokeLateFor)
{
#ifdef __SANITIZE_ADDRESS__
    // A frame's worth of lateness is what this asks about, and a sanitizer
    // build's synthesizer is several times slower in each cycle: there one
    // message in some runs comes a block late. The plain build holds it.
    GTEST_SKIP() << "timing to the frame, which a sanitizer build does not show";
#endif
    JackRecorder recorder(5);
    devices::SynthOptions options;
    options.audioDrivers = {"jack"};
    auto port = devices::FluidSynthPort::Open(options);
    ASSERT_EQ(port->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
    recorder.Start();
    const platform::Nanos cycle = recorder.NominalCycle();
    const uint8_t control[3] = {0xB0, 16, 0}; // a general-purpose controller: no sound
    int told = 0, sent = 0;
    for (int attempt = 0; attempt < 8 && told < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        std::this_thread::sleep_for(3 * cycle); // cycles recorded after the last pause
        // The cycle to wake late for, some 150 ms from now, as the server's
        // last cycle and the nominal rate place it.
        const platform::Nanos last = recorder.LastCycleStart();
        ASSERT_GT(last.count(), 0);
        const platform::Nanos start = last + cycle * ((devices::SteadyNow() + 150ms - last) / cycle + 1);
        const int xruns = recorder.Xruns();
        const devices::DeliveryCounts before = port->Counts();
        for (int j = -5; j < 15; ++j, ++sent)
            ASSERT_NE(port->SendAhead(control, 3, start + cycle + j * 20us - port->Latency()), 0u);
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(start - 6ms));
        jackd->Pause(12ms);
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(start + 3 * cycle + 50ms));
        // A server that lost time (an xrun) has no frames for some moments:
        // what falls due there is late whatever the client does.
        if (recorder.Xruns() != xruns)
            continue;
        ++told;
        EXPECT_EQ(port->Counts().late, before.late);
    }
    recorder.Stop();
    EXPECT_GE(told, 4) << "the server lost time in most attempts";
    EXPECT_EQ(port->Counts().delivered, uint64_t(sent));
}

// Milliseconds that `f` takes.
template <typename F>
double MsTaken(F&& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

TEST_F(JackPorts, AServerThatDiesSilencesItsPortsAndTheyReopenAfterARestart)
{
    int32_t number = StartDump("rsd-dump");
    ASSERT_GE(number, 1);
    platform::MidiDeviceService::Scope scope(devices);
    // Device 0 on the same server, as it is where JACK is the sound server.
    devices::SynthOptions onJack;
    onJack.audioDrivers = {"jack"};
    auto synth = devices::FluidSynthPort::Open(onJack);
    ASSERT_EQ(synth->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
    platform::MidiOutHandle port = platform::MidiOutOpen(number);
    ASSERT_NE(port, platform::kNullMidiOut);
    EXPECT_EQ(platform::MidiOutProblem(port), "");

    // Killed mid-playback: the ports turn silent and say why, at once.
    platform::MidiOutShortMsg(port, 0x00643C90);
    jackd->Kill();
    EXPECT_TRUE(WaitFor([&] { return !platform::MidiOutProblem(port).empty(); }, 5));
    EXPECT_NE(platform::MidiOutProblem(port).find("The JACK server has stopped"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return !synth->Problem().empty(); }, 5));
    EXPECT_EQ(synth->Problem(),
              "The JACK server has stopped, so the built-in synthesizer is silent until it is opened again.");
    for (int i = 0; i < 100; ++i)
        platform::MidiOutShortMsg(port, 0x007F3C80);
    const uint8_t noteOff[3] = {0x80, 0x3C, 0x7F};
    synth->Send(noteOff, 3, devices::SteadyNow());
    // Before: 1.0-1.3 s, waiting on the dead server.
    EXPECT_LT(MsTaken([&] { platform::MidiOutClose(port); }), 50.0 * 5) << "closing waits on a dead server";
    EXPECT_LT(MsTaken([&] { synth.reset(); }), 50.0 * 5);

    // Back again under the same name: the same number reopens, and carries.
    ASSERT_TRUE(StartServer());
    StopDump("rsd-dump");
    EXPECT_EQ(StartDump("rsd-dump"), number);
    synth = devices::FluidSynthPort::Open(onJack);
    EXPECT_EQ(synth->WaitUntilStarted(std::chrono::seconds(60)), devices::FluidSynthPort::State::Ready);
    port = platform::MidiOutOpen(number);
    ASSERT_NE(port, platform::kNullMidiOut);
    EXPECT_EQ(platform::MidiOutProblem(port), "");
    platform::MidiOutShortMsg(port, 0x00643C90);
    platform::MidiOutShortMsg(port, 0x007F3C80);
    platform::MidiOutClose(port); // before: a crash in jack_port_unregister
    synth.reset();
    const std::vector<Bytes> expected{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x7F}};
    WaitFor([&] { return DumpedMessages(Dump("rsd-dump").Output(50)).size() >= expected.size(); }, 5);
    EXPECT_EQ(DumpedMessages(Dump("rsd-dump").Output()), expected);
}

TEST_F(JackPorts, APortThatGoesAwaySaysSo)
{
    const int32_t number = StartDump("rsd-dump");
    ASSERT_GE(number, 1);
    auto port = devices.Open(number);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Problem(), "");
    StopDump("rsd-dump");
    EXPECT_TRUE(WaitFor([&] { return !port->Problem().empty(); }, 5));
    EXPECT_EQ(port->Problem(), "The MIDI port rsd-dump:input is gone.");
}

// Another program's port name may hold bytes that clear a terminal: what
// rsd prints of it, in its list and in its messages, is quoted as ls quotes
// a file's name.
TEST_F(JackPorts, APortNameThatDoesNotPrintIsQuotedInTheListAndInMessages)
{
    const std::string name = "rsd-\x1b[2J";
    const std::string quoted = R"('rsd-'$'\033''[2J:input')";
    const int32_t number = StartDump(name);
    ASSERT_GE(number, 1);
#ifdef RSD_PROGRAM
    // rsd lists the JACK ports where there is no ALSA sequencer.
    if (::access("/dev/snd/seq", F_OK) != 0) {
        Child rsd(RSD_PROGRAM, {"devices"}, environment);
        ASSERT_TRUE(rsd.Finish(30000));
        const std::string listed = rsd.Output();
        EXPECT_NE(listed.find("  " + quoted + "\n"), std::string::npos) << listed;
        EXPECT_EQ(listed.find('\x1b'), std::string::npos);
    }
#endif
    auto port = devices.Open(number);
    ASSERT_TRUE(port);
    StopDump(name);
    EXPECT_TRUE(WaitFor([&] { return !port->Problem().empty(); }, 5));
    EXPECT_EQ(port->Problem(), "The MIDI port " + quoted + " is gone.");
}

TEST_F(JackPorts, NoMessageSentAfterAnOpenIsLost)
{
    // Before: 954 of 1,001 pairs arrived, and some runs crashed in libjack.
    // Each port is closed at once, so the close also must send what is queued.
    const int32_t number = StartDump("rsd-dump");
    ASSERT_GE(number, 1);
    constexpr int kOpenings = 300;
    for (int i = 0; i < kOpenings; ++i) {
        auto port = devices.Open(number);
        ASSERT_TRUE(port) << "opening " << i;
        const uint8_t on[3] = {0x90, uint8_t(i % 128), 0x64}, off[3] = {0x80, uint8_t(i % 128), 0x7F};
        port->Send(on, 3, devices::SteadyNow());
        port->Send(off, 3, devices::SteadyNow());
    }
    WaitFor([&] { return DumpedMessages(Dump("rsd-dump").Output(50)).size() >= 2 * kOpenings; }, 20);
    // Each port's pair in order; ports closing and opening in the same
    // cycle may interleave.
    std::map<int, std::vector<Bytes>> byPitch;
    for (const Bytes& m : DumpedMessages(Dump("rsd-dump").Output()))
        byPitch[m.at(1)].push_back(m);
    for (int pitch = 0; pitch < 128; ++pitch) {
        SCOPED_TRACE(pitch);
        const int pairs = kOpenings / 128 + (pitch < kOpenings % 128 ? 1 : 0);
        ASSERT_EQ(byPitch[pitch].size(), std::size_t(2 * pairs)) << "the server said:\n" << jackd->Output();
        for (int k = 0; k < pairs; ++k) {
            EXPECT_EQ(byPitch[pitch][2 * std::size_t(k)], (Bytes{0x90, uint8_t(pitch), 0x64}));
            EXPECT_EQ(byPitch[pitch][2 * std::size_t(k) + 1], (Bytes{0x80, uint8_t(pitch), 0x7F}));
        }
    }
}

TEST_F(JackPorts, EachMessageArrivesAtTheFrameOfItsStampPlusTheLatency)
{
    auto receiver = std::make_unique<testing_support::JackReceiver>("rsd-receiver");
    ASSERT_TRUE(receiver->Ok());
    // Longer than the dummy driver's default period (1024 frames, 21 ms),
    // with room for the connection to reach the graph.
    auto port = devices::OpenJackMidiPort(receiver->PortName(), 150ms);
    ASSERT_TRUE(port);
    // Sent together, due 0, 10.5 and 31 ms from now: they arrive that far
    // apart, each 150 ms after its stamp, not together at a period's start.
    const platform::Nanos now = devices::SteadyNow();
    const std::vector<platform::Nanos> due{now, now + 10500us, now + 31ms};
    for (std::size_t i = 0; i < due.size(); ++i) {
        const uint8_t on[3] = {0x90, uint8_t(60 + i), 0x64};
        port->Send(on, 3, due[i]);
    }
    // And one that was due 100 ms ago: at once, and counted late.
    const uint8_t late[3] = {0x80, 60, 0x7F};
    port->Send(late, 3, now - 100ms);
    ASSERT_TRUE(WaitFor([&] { return receiver->Count() >= 4; }, 5));
    const auto events = receiver->Events();
    const double frame = 1e9 / receiver->SampleRate(); // ns
    // The receiver goes before the port: libjack can crash in a client of a
    // process that reads a port that another of its clients unregisters.
    receiver.reset();
    for (std::size_t i = 0; i < due.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].bytes[1], 60 + i);
        // Within 1 ms, far inside a period (21 ms): on a busy machine the
        // dummy driver wakes late, and JACK's moment of a cycle's start
        // wobbles by a fraction of a millisecond. (The figures are the
        // benchmark's: bench/device_timing.sh.)
        EXPECT_NEAR(double(events[i].steadyNanos - (due[i] + port->Latency()).count()), 0, 1e6);
        EXPECT_NEAR(double(events[i].frame - events[0].frame) * frame, double((due[i] - due[0]).count()), 1e6);
    }
    EXPECT_EQ(events[3].frame, events[2].frame) << "late, it goes out right behind the one before it";
    EXPECT_EQ(port->Counts().late, 1u);
    EXPECT_EQ(port->Counts().delivered, 4u);
}

} // namespace
