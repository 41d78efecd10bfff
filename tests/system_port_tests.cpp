// System MIDI ports on a real JACK server: a dummy-backend jackd (no sound
// card) and jack_midi_dump as the receiving port. Both run as children of
// this test under a server name of its own, and are stopped after each test,
// whatever its outcome.

#include "Fixtures.h"

#include "devices/JackServer.h"
#include "devices/MidiFluidSynth.h"
#include "devices/MidiSystemDevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

using namespace testing_support;
using platform::MidiSystemDevices;
using platform::SystemMidiApi;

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
    const std::string server = "rsd-test-" + std::to_string(::getpid());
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
        // A server name of this test's own: other JACK servers on the machine
        // neither disturb it nor are disturbed.
        ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        environment.insert("JACK_DEFAULT_SERVER", QString::fromStdString(server));
        environment.insert("JACK_NO_START_SERVER", "1");

        jackd = std::make_unique<Child>(
            "jackd", QStringList{"--no-realtime", "-n", QString::fromStdString(server), "-d", "dummy"}, environment);
        if (!WaitFor([&] { return !jackd->Running() || platform::JackServerRunning(); }) || !jackd->Running())
            GTEST_SKIP() << "jackd cannot run here (no JACK server came up): " << jackd->Errors();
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
    } // closing the port waits until JACK has taken what was sent
    EXPECT_EQ(PortsAndConnections().find("Range Serialism Demo"), std::string::npos) << "closing leaves no port";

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
    EXPECT_TRUE(devices.Open(a));
}

TEST_F(JackPorts, TheAutomaticChoiceTakesJackOnlyWithoutTheAlsaSequencer)
{
    ASSERT_GE(StartDump("rsd-dump"), 1);
    const bool sequencer = ::access("/dev/snd/seq", F_OK) == 0;
    EXPECT_EQ(platform::ResolveSystemMidiApi(SystemMidiApi::Automatic),
              sequencer ? SystemMidiApi::Alsa : SystemMidiApi::Jack);
    MidiSystemDevices automatic;
    bool listed = false;
    for (const auto& d : automatic.List())
        listed = listed || d.name == "rsd-dump:input";
    EXPECT_EQ(listed, !sequencer);
}

TEST_F(JackPorts, TheSynthesizerPlaysIntoJackAndLeavesNothingBehind)
{
    platform::SynthOptions options;
    options.audioDrivers = {"jack"};
    auto port = platform::FluidSynthPort::Open(options);
    ASSERT_TRUE(port);
    ASSERT_EQ(port->WaitUntilStarted(std::chrono::seconds(60)), platform::FluidSynthPort::State::Ready);
    EXPECT_EQ(port->AudioDriver(), "jack");
    const uint8_t noteOn[3] = {0x90, 0x3C, 0x64};
    port->Send(noteOn, 3, platform::ClockService::Current().Now());

    // Its outputs reach the server's playback ports without any wiring.
    const std::string wired = PortsAndConnections();
    EXPECT_NE(wired.find("Range Serialism Demo:left\n   system:playback_1"), std::string::npos) << wired;

    port.reset();
    EXPECT_EQ(PortsAndConnections().find("Range Serialism Demo"), std::string::npos);
}

} // namespace
