// Playback on a MIDI output, blocking or not, stopped by Ctrl-C with
// nothing left sounding; the outputs; outputs that record what they are
// sent.

#include "python/Convert.h"
#include "python/Objects.h"

#include "phrase/PlaybackRecording.h"
#include "platform/MidiOut.h"
#include "platform/MidiRecorder.h"

#include <pybind11/stl.h>

#include <chrono>
#include <optional>
#include <string>

namespace python {
namespace {

using namespace std::chrono_literals;

// How long the built-in synthesizer may take to load its soundfont before
// the playback starts anyway (as rsd play waits).
constexpr auto kSynthStartLimit = 30s;
// How often a waiting call looks at Ctrl-C and at the output.
constexpr auto kLookEvery = 50ms;

// The Python object shares ownership of its playback, so its fields can still be read after the
// playback has ended. Begin fills p before the object is handed out, and the properties use it
// without testing for null.
struct PlaybackObject {
    std::shared_ptr<Playback> p;
};

// What will play, not playing yet: closed under the lock if it never
// starts.
struct Opened {
    // Play fills copy and PlayScore fills lines, one per call. Begin tests copy to tell which of
    // the two it was given, then moves it into the engine.
    std::unique_ptr<TMidiArray> copy;
    std::unique_ptr<TMidiEnsemble> lines;
    // This matters when Begin throws: the output did not open, it cannot sound, or Ctrl-C came
    // while it was loading. After a good start the pointers have been moved out, so the lock is
    // not taken again for nothing.
    ~Opened()
    {
        if (copy || lines)
            Held([&] {
                copy.reset();
                lines.reset();
            });
    }
};

// Lets Python run the handlers of signals that have come in and passes on what they raise. The GIL
// must be held. Python runs such handlers in the main thread alone, so in another thread this
// finds nothing to do.
void CheckSignals()
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

// Waits, the GIL let go, until the playback ends or `timeout` passes;
// Ctrl-C stops it (its sounding note turned off) and comes out as
// KeyboardInterrupt. Whether it has ended; RuntimeError when its output
// could not sound.
bool Wait(Playback& p, std::optional<double> timeout)
{
    using Clock = std::chrono::steady_clock;
    Engine& engine = Engine::Get();
    // A negative timeout counts as 0, which still gives one look at the playback. The cap of 1e9
    // seconds keeps the conversion to the clock's integer ticks from overflowing. Without a
    // timeout the deadline is the clock's last moment, which is never reached.
    const Clock::time_point until =
        timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(std::clamp(*timeout, 0.0, 1e9)))
                : Clock::time_point::max();
    // Each pass waits at most one kLookEvery, then asks in this order: has it ended, has a signal
    // come, is the time up. A playback that ends right at the deadline is thus reported as ended,
    // not as timed out.
    for (;;) {
        bool ended = false;
        {
            // The GIL goes before the engine's lock is taken, and the lock, declared later, is
            // released before the GIL is taken back. So this thread never waits for the GIL while
            // it holds the lock, which could deadlock with a thread holding them the other way
            // round.
            const py::gil_scoped_release released;
            auto lock = engine.Hold();
            // Check comes before both reads of ended: here, so that a playback already over is not
            // waited for, and again after the wait, when things may have changed.
            engine.Check(p);
            if (!p.ended) {
                // Taking the earlier of now and the deadline keeps the rest from going below zero.
                // Rounding up turns 0.4 ms into 1 ms, where rounding down would give waits of 0 ms
                // and a busy loop. With 3 s left the wait is 50 ms, with 20 ms left it is 20 ms.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::min(Clock::now(), until));
                engine.Wait(lock, std::min<std::chrono::milliseconds>(kLookEvery, left));
                engine.Check(p);
            }
            ended = p.ended;
        }
        if (ended)
            break;
        // Done outside the block above because it needs the GIL. CheckSignals would throw straight
        // away; here the playback has to be stopped first, or it would sound on after the
        // exception.
        if (PyErr_CheckSignals() != 0) {
            Held([&] { engine.Stop(p); });
            throw py::error_already_set();
        }
        // Running out of time leaves the playback going: the caller may wait again or stop it.
        if (Clock::now() >= until)
            return false;
    }
    // The text is copied out under the lock and thrown after the lock is released. It is looked at
    // once the playback has ended, so a wait that times out does not report a problem.
    if (const std::string problem = Held([&] { return p.problem; }); !problem.empty())
        throw std::runtime_error(problem);
    return true;
}

// A playback that goes on without a caller waiting still ends at Ctrl-C:
// SIGINT's handler stops every playback, then does what it did before
// (KeyboardInterrupt by default). Set from the main thread, the one that
// may set handlers, once.
void StopAtInterrupt()
{
    // Set at the very end, when the handler is in place. A call that gives up early, or throws,
    // leaves it false and the next playback tries again. The callers hold the GIL, which keeps two
    // threads from getting here together.
    static bool watching = false;
    if (watching)
        return;
    const py::module_ threading = py::module_::import("threading");
    // Python's signal.signal raises ValueError outside the main thread. A playback started from a
    // worker thread therefore goes on without the handler, until a later start from the main
    // thread sets it.
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")()))
        return;
    const py::module_ signal = py::module_::import("signal");
    // May be a Python function, SIG_DFL, SIG_IGN, or None for a handler that was not set from
    // Python; the handler below deals with each of these.
    const py::object previous = signal.attr("getsignal")(signal.attr("SIGINT"));
    const py::object ignored = signal.attr("SIG_IGN");
    // Python calls this between bytecodes or from PyErr_CheckSignals, not inside the C signal
    // handler, so it may take the engine's lock and run Python code.
    const py::cpp_function handler(
        [previous, ignored](const py::object& number, const py::object& frame) {
            // Comes first, because what follows usually raises. An ignored SIGINT still stops the
            // playbacks, then does nothing more; SIG_IGN is not callable, so without the test for
            // it the last branch would raise KeyboardInterrupt.
            Held([] { Engine::Get().StopAll(); });
            if (previous.is(ignored))
                return;
            if (PyCallable_Check(previous.ptr()))
                previous(number, frame);
            else // the default: the end of the program, here as Python's own
                py::module_::import("signal").attr("default_int_handler")(number, frame);
        },
        py::name("stop_playbacks_at_interrupt"),
        py::doc("Stops every playback of rangeserialism, then does what SIGINT did before."));
    signal.attr("signal")(signal.attr("SIGINT"), handler);
    watching = true;
}

void CheckOutput(int32_t output)
{
    // The outputs are listed afresh at each call, so the number is judged by the ports there are
    // now. The list is made under the lock and searched after it.
    const auto outputs = Held([] { return platform::ListMidiOutputs(); });
    if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& d) { return d.number == output; }))
        throw py::value_error("There is no MIDI output " + std::to_string(output) + "; outputs() lists them.");
}

// Runs before anything is opened, so a bad argument leaves nothing to close. The upper limits
// named for tempo and repeats are those of int32_t: pybind11 refuses larger numbers before this is
// reached. Listing the outputs, the costlier check, comes last.
void CheckPlaying(int32_t output, int32_t transpose, int32_t tempo, int32_t repeats)
{
    if (transpose < -127 || transpose > 127)
        throw py::value_error("transpose must be from -127 to 127, not " + std::to_string(transpose) + ".");
    if (tempo < 1)
        throw py::value_error("tempo must be from 1 to 2147483647, not " + std::to_string(tempo) + ".");
    if (repeats < 0)
        throw py::value_error("repeats must be from 0 to 2147483647, not " + std::to_string(repeats) + ".");
    CheckOutput(output);
}

// Starts what `opened` holds, its output open as `handle`, once the output
// can sound; waits for its end where `block`.
PlaybackObject Begin(Opened& opened, platform::MidiOutHandle handle, int32_t output, int32_t transpose, int32_t tempo,
                     bool block)
{
    // The throw leaves `opened` filled, and its destructor in Play or PlayScore does the closing.
    // The same holds for the other throws before the start.
    if (handle == platform::kNullMidiOut)
        throw std::runtime_error("MIDI output " + std::to_string(output) + " could not be opened.");

    // A synthesizer still loading its sounds would play the first notes
    // late, cut short: the playback starts once it can sound.
    const auto limit = std::chrono::steady_clock::now() + kSynthStartLimit;
    // Looks every 10 ms until the output is ready, reports a problem, or the limit has passed; in
    // the last case the playback starts all the same.
    for (;;) {
        // Both answers are read under one hold of the lock, so they describe the same moment.
        const auto [ready, problem] =
            Held([&] { return std::pair(platform::MidiOutReady(handle), platform::MidiOutProblem(handle)); });
        if (!problem.empty())
            throw std::runtime_error(output == 0 ? "MIDI output 0, the built-in synthesizer, cannot sound. " + problem
                                                 : "MIDI output " + std::to_string(output) + " cannot sound. " + problem);
        if (ready || std::chrono::steady_clock::now() >= limit)
            break;
        {
            // The engine's lock is already free here and the GIL is let go too, so other threads
            // keep running while the sounds load.
            const py::gil_scoped_release released;
            std::this_thread::sleep_for(10ms);
        }
        // Nothing plays yet, so unlike in Wait there is no playback to stop before the exception
        // goes out.
        CheckSignals();
    }
    Engine& engine = Engine::Get();
    PlaybackObject playback;
    Held([&] {
        playback.p = opened.copy ? engine.Start(std::move(opened.copy), output, transpose, tempo)
                                 : engine.StartLines(std::move(opened.lines), output, transpose, tempo);
    });
    // Wait looks at signals itself, so a blocking call needs no handler. With no timeout it
    // returns true or throws, and its result says nothing new.
    if (block)
        Wait(*playback.p, std::nullopt);
    else
        StopAtInterrupt();
    return playback;
}

PlaybackObject Play(const PhraseObject& self, int32_t output, int32_t transpose, int32_t tempo, int32_t repeats,
                    bool block)
{
    CheckPlaying(output, transpose, tempo, repeats);
    Opened opened;
    platform::MidiOutHandle handle;
    Held([&] {
        // Copying under the lock keeps another thread from changing the phrase halfway through.
        // What follows changes the copy alone.
        opened.copy = Engine::Get().NewPhrase();
        TMidiArray& c = *opened.copy;
        CopyPhrase(*self.m, c);
        TransposeNotes(c, transpose); // its rests stay silent, as rsd play keeps them
        c.Repeating = repeats > 0;
        c.RepeatCount = repeats;
        // The output must be open before SetVoice, which sends the program to it.
        c.OpenDevice(output);
        c.SetVoice(c.Voice()); // the phrase's program, sent to the output it plays on
        handle = c.DeviceHandle;
    });
    // The transposition passed on is 0 because the copy's notes are already moved; passing
    // `transpose` here would shift them twice.
    return Begin(opened, handle, output, 0, tempo, block);
}

PlaybackObject PlayScore(const py::object& s, int32_t output, int32_t transpose, int32_t tempo, int32_t repeats,
                         bool block)
{
    // The Python score is converted before the lock is taken and before an output is opened, so a
    // score that cannot be converted leaves nothing behind.
    const score::Score model = ScoreOf(s);
    CheckPlaying(output, transpose, tempo, repeats);
    Opened opened;
    platform::MidiOutHandle handle;
    Held([&] {
        // Each line's program goes out as the playback starts.
        opened.lines = Engine::Get().NewLines(model);
        TMidiEnsemble& e = *opened.lines;
        e.Repeating = repeats > 0;
        e.RepeatCount = repeats;
        e.OpenDevice(output);
        handle = e.DeviceHandle;
    });
    // Unlike Play, this leaves the lines as written and hands the transposition to the engine with
    // them.
    return Begin(opened, handle, output, transpose, tempo, block);
}

struct RecordingObject {
    // Both initializers read the parameter, not the member of the same name. That matters for
    // devices, which is declared, and so built, before the member count.
    explicit RecordingObject(int32_t count) : devices(count), count(count) {}
    platform::RecordingMidiDevices devices;
    int32_t count;
    // The devices that were installed before this block, not owned. Set from __enter__ to __exit__
    // and null otherwise.
    platform::MidiDevices* previous = nullptr;

    platform::MidiRecorder& Device(int32_t output)
    {
        if (output < 0 || output >= count)
            throw py::index_error("These outputs are numbered 0 to " + std::to_string(count - 1) + ".");
        return devices.Device(output);
    }
};

// The double keeps the fraction: 1,500,000,000 ns come out as 1.5.
double Seconds(platform::Nanos t) { return std::chrono::duration<double>(t).count(); }

} // namespace

// Playback is registered before the play methods that return it, so that pybind11 can name the
// Python type in their signatures.
void BindPlaying(py::module_& m, PhraseClass& phrase)
{
    py::class_<PlaybackObject>(m, "Playback", R"(A phrase or a score playing on a MIDI output, as Phrase.play() or Score.play() started it.

It plays a copy of the phrase: changing the phrase meanwhile changes nothing
of what sounds. Stopped (stop(), Ctrl-C, the end of the program), it turns
its sounding note off and closes its output. As a context manager it stops
when the block ends.)")
        .def_property_readonly(
            "output", [](const PlaybackObject& x) { return x.p->output; }, "The output it plays on.")
        .def_property_readonly(
            "playing",
            [](const PlaybackObject& x) {
                return Held([&] {
                    Engine::Get().Check(*x.p);
                    return !x.p->ended;
                });
            },
            "Whether it still plays.")
        .def_property_readonly(
            "slot",
            [](const PlaybackObject& x) -> std::optional<int64_t> {
                // Both fields are read under one hold, so a slot is not reported for a playback
                // that has just ended. A negative slot stands for no note yet.
                return Held([&]() -> std::optional<int64_t> {
                    if (x.p->ended || x.p->slot < 0)
                        return std::nullopt;
                    return x.p->slot;
                });
            },
            "The slot whose note started last, from 0 (None before the first and once it has ended).")
        .def_property_readonly(
            "line",
            [](const PlaybackObject& x) -> std::optional<int32_t> {
                return Held([&]() -> std::optional<int32_t> {
                    if (x.p->ended || x.p->line < 0)
                        return std::nullopt;
                    return x.p->line;
                });
            },
            R"(The line of that slot: 0 for a phrase; of a score, its lines in order of part and voice, a
chord's notes each on a line of their own (None as for slot).)")
        .def_property_readonly(
            "problem", [](const PlaybackObject& x) { return Held([&] { return x.p->problem; }); },
            "Why its output could not sound, or what it lost; empty when all was well.")
        .def(
            "stop", [](PlaybackObject& x) { Held([&] { Engine::Get().Stop(*x.p); }); },
            "Ends it now: its sounding note turned off, its output closed. Nothing once it has ended.")
        .def(
            "wait", [](PlaybackObject& x, std::optional<double> timeout) { return Wait(*x.p, timeout); },
            py::arg("timeout") = py::none(),
            R"(Waits until it ends, or `timeout` seconds: whether it has ended. Ctrl-C stops it and raises
KeyboardInterrupt; RuntimeError when its output could not sound.)")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](PlaybackObject& x, const py::args&) {
                 Held([&] { Engine::Get().Stop(*x.p); });
                 // False lets an exception raised in the with block go on to the caller.
                 return false;
             })
        .def("__repr__", [](const PlaybackObject& x) {
            return Held([&] {
                return "<Playback on output " + std::to_string(x.p->output) + ", " +
                       (x.p->ended ? std::string("ended") : "playing") + ">";
            });
        });

    phrase.def("play", &Play, py::arg("output") = 0, py::kw_only(), py::arg("transpose") = 0, py::arg("tempo") = 100,
             py::arg("repeats") = 0, py::arg("block") = true,
             R"(Plays the phrase on a MIDI output, as outputs() numbers them (0: the built-in General MIDI
synthesizer, which is waited for until it can sound), `transpose` semitones up (notes held to the
MIDI range, rests left silent), at `tempo` percent, `repeats` more times. With block=True (the default) it returns
once the phrase has played, and Ctrl-C stops it at once, nothing left sounding; with block=False it
returns at once. Either way it returns the Playback. ValueError for a number with no output,
RuntimeError when the output cannot sound (saying why).)");

    // ScoreClass gives a plain Python object rather than a pybind11 class_, so play is set as an
    // attribute. is_method is what makes it bind: without it, score.play() would not pass the
    // score as its first argument.
    const py::object scoreClass = ScoreClass();
    scoreClass.attr("play") = py::cpp_function(
        &PlayScore, py::name("play"), py::is_method(scoreClass), py::arg("output") = 0, py::kw_only(),
        py::arg("transpose") = 0, py::arg("tempo") = 100, py::arg("repeats") = 0, py::arg("block") = true,
        R"(Plays every part and voice of the score together on a MIDI output, as rsd play plays a score:
each chord's notes on lines of their own, each part on its channel with its program, all from one
start. Otherwise as Phrase.play: blocking or not, Ctrl-C stopping it with nothing left sounding;
it returns the Playback, whose line and slot say which note started last.)");

    m.def(
        "outputs",
        [] {
            const auto outputs = Held([] { return platform::ListMidiOutputs(); });
            py::list list;
            for (const platform::MidiDeviceInfo& d : outputs)
                list.append(py::make_tuple(d.number, TextOf(d.name)));
            return list;
        },
        R"(The MIDI outputs a phrase can play on, as (number, name): 0 the built-in synthesizer, 1 and up
the system's ports (the ALSA sequencer's, or JACK's). A number keeps its output while the program
runs.)");
    m.def(
        "stop", [] { Held([] { Engine::Get().StopAll(); }); },
        "Stops every playback: each sounding note turned off, each output closed.");

    py::class_<RecordingObject>(m, "RecordingOutputs", R"(Outputs that keep every message they are sent, in place of the system's while the block runs:

    with rangeserialism.RecordingOutputs() as outputs:
        phrase.play(0)
    outputs.messages(0)    # [(time, stamp, bytes), ...]

For tests and tools: what a playback really sent, and when.)")
        .def(py::init([](int32_t count) {
                 if (count < 1 || count > 128)
                     throw py::value_error("count must be from 1 to 128, not " + std::to_string(count) + ".");
                 return std::make_unique<RecordingObject>(count);
             }),
             py::arg("count") = 1, "Outputs 0 to count - 1, each recording.")
        .def("__enter__",
             [](py::object self) {
                 auto& r = self.cast<RecordingObject&>();
                 // Install returns what it replaces, and that is kept for __exit__. Nested blocks
                 // unwind like a stack: the inner one puts the outer one's devices back.
                 Held([&] { r.previous = &platform::MidiDeviceService::Install(r.devices); });
                 return self;
             })
        .def("__exit__",
             [](RecordingObject& r, const py::args&) {
                 // Leaving without having entered, or leaving twice, changes nothing, since
                 // previous is null then.
                 Held([&] {
                     if (r.previous)
                         platform::MidiDeviceService::Install(*r.previous);
                     r.previous = nullptr;
                 });
                 return false;
             })
        .def(
            "messages",
            [](RecordingObject& r, int32_t output) {
                // The messages are copied under the lock and turned into Python objects after it.
                // Device raises IndexError for a number outside 0 to count - 1.
                const auto messages = Held([&] { return r.Device(output).Messages(); });
                py::list list;
                // The bytes are passed with their length, so a zero inside a message, such as a
                // note-on's velocity 0, does not cut it short.
                for (const platform::RecordedMidi& x : messages)
                    list.append(py::make_tuple(
                        Seconds(x.time), Seconds(x.stamp),
                        py::bytes(reinterpret_cast<const char*>(x.bytes.data()), x.bytes.size())));
                return list;
            },
            py::arg("output") = 0,
            R"(Every message the output was sent, as (time, stamp, bytes): when it came and the moment it
was due, in seconds of time.monotonic()'s clock.)")
        .def(
            "open_ports",
            [](RecordingObject& r, int32_t output) {
                // Three opens and two closes give 1; the result is 0 once each open has been
                // matched by a close.
                return Held([&] { return r.Device(output).Opens() - r.Device(output).Closes(); });
            },
            py::arg("output") = 0, "How many times the output is open now.");
}

} // namespace python
