// Phrases: the component TMidiArray, its operations, its files, its scores
// and its pictures, and a playback rendered to WAV.

#include "python/Convert.h"
#include "python/Objects.h"

#include "devices/SynthRender.h"
#include "formats/Engraving.h"
#include "formats/Files.h"
#include "formats/Formats.h"
#include "formats/PianoRoll.h"
#include "phrase/PianoRoll.h"
#include "phrase/PlaybackRecording.h"
#include "phrase/TempoScaling.h"
#include "platform/Quoting.h"
#include "theory/Meter.h"

#include <pybind11/stl.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace python {

// Puts the component TMidiArray in Python's hands as Phrase. A bound method checks and converts
// its arguments first, uses the component under the engine's lock, and deals with warnings and
// Python results once the lock is let go. Files go through a format chosen by FormatFor; sound
// goes through Recorded, which plays a changed copy on a virtual clock, and then RenderPlayback or
// MessagesOf. What a loaded file said is kept in meta beside the component, for save and copy. The
// constructor takes the lock itself, so a PhraseObject must be made before a caller takes it.
PhraseObject::PhraseObject()
{
    Held([&] { m = Engine::Get().NewPhrase(); });
}

// Destroying the component is a use of it too, so it is done here under the lock. Left to the
// member's own destructor it would happen after this body, with the lock already let go.
PhraseObject::~PhraseObject()
{
    Held([&] { m.reset(); });
}

// Checks everything before the first write, so a refused call leaves the phrase as it was. It does
// not take the lock itself, because its callers already hold it and the mutex cannot be taken
// twice by one thread.
void SetNotes(TMidiArray& m, const std::vector<int32_t>& pitches, const std::vector<int32_t>& durations,
              const std::vector<int32_t>& velocities)
{
    const std::size_t n = pitches.size();
    // Compared before the test for emptiness: no pitches with two durations is reported as a
    // difference of length (0, 2 and so on), and only three empty lists reach the next message.
    if (durations.size() != n || velocities.size() != n)
        throw py::value_error("pitches, durations and velocities must be as long as each other (" +
                              std::to_string(n) + ", " + std::to_string(durations.size()) + " and " +
                              std::to_string(velocities.size()) + ").");
    if (n == 0)
        throw py::value_error("A phrase holds at least one note.");
    // Slots are indexed by int32_t, so this bound is what keeps the casts below from wrapping.
    if (n > static_cast<std::size_t>(TIntArray::kMaxLength))
        throw py::value_error("A phrase holds at most 2147483647 notes.");
    // SetHigh takes the last index and not the length: three notes give SetHigh(2). One note would
    // be SetHigh(0), so that case goes through Clear instead.
    if (n == 1)
        m.Clear(); // the one way to one slot
    else
        m.SetHigh(static_cast<int32_t>(n - 1));
    // Each slot is written in all three arrays, so nothing of the old notes remains whatever Clear
    // or SetHigh left there. No value is checked against a range here.
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<int32_t>(i);
        m.Pitches[k] = pitches[i];
        m.Durations[k] = durations[i];
        m.Velocities[k] = velocities[i];
    }
}

namespace {

// Copies one array out as a vector. The length comes from `m`, so `a` must be one of that same
// phrase's arrays.
std::vector<int32_t> Values(const TMidiArray& m, const TIntArray& a) { return {a.Data(), a.Data() + m.Slots()}; }

} // namespace

// The values are copied out before `to` is resized, and `from` is left as it was. The file's meta
// and the repeat settings do not come along: the copy method carries the first over itself, and
// Recorded sets the second.
void CopyPhrase(const TMidiArray& from, TMidiArray& to)
{
    SetNotes(to, Values(from, from.Pitches), Values(from, from.Durations), Values(from, from.Velocities));
    to.SetChannel(from.Channel());
    to.SetVoice(from.Voice());
    to.Name = from.Name;
}

namespace {

using Notes = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

// Playback's and rsd's limits of what plays.
constexpr int32_t kMaxInt = INT32_MAX;

// Both ends are allowed: a channel of 16 within 1 to 16 passes, and 17 raises "channel must be
// from 1 to 16, not 17." The int64_t parameters take any int32_t argument without loss.
void InRange(const char* what, int64_t value, int64_t lo, int64_t hi)
{
    if (value < lo || value > hi)
        throw py::value_error(std::string(what) + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                              ", not " + std::to_string(value) + ".");
}

// One array of the phrase written whole, as long as it is.
void SetValues(PhraseObject& self, TIntArray TMidiArray::*array, const std::vector<int32_t>& values)
{
    // The length is compared under the same hold as the write, so the phrase cannot change size in
    // between. Another length is refused, because the three arrays must stay as long as each
    // other; the notes property is the way to resize.
    Held([&] {
        TMidiArray& m = *self.m;
        if (values.size() != static_cast<std::size_t>(m.Slots()))
            throw py::value_error("The phrase has " + std::to_string(m.Slots()) + " notes, not " +
                                  std::to_string(values.size()) + "; to change how many, set notes.");
        // A bulk copy straight into the array's storage; the comparison of lengths above is its
        // only bound.
        std::copy(values.begin(), values.end(), (m.*array).Data());
    });
}

// Of the formats of `kinds`: `format` by its key ("mid"), or else the one
// `name` ends in.
const formats::Format& FormatFor(const std::string& name, const std::optional<std::string>& format,
                                 const std::vector<const formats::Format*>& kinds)
{
    // A given format wins and the name is then not looked at, so "take.dat" with format="mid" is a
    // MIDI file. An unknown key or extension gives null, which falls through to the messages
    // below.
    const formats::Format* f = format ? formats::FormatOfKey(*format) : formats::FormatOfName(name);
    // A format that is known but not in `kinds` is refused just like an unknown one, which is how
    // save turns down a .ly name. What is returned is the format itself and not an element of
    // `kinds`, so callers may pass a temporary list.
    if (f && std::find(kinds.begin(), kinds.end(), f) != kinds.end())
        return *f;
    // The message speaks of what the caller gave: the key when there was one, otherwise the file's
    // name.
    if (format)
        throw py::value_error("format must be " + formats::KeysText(kinds) + ", not " +
                              py::repr(py::str(*format)).cast<std::string>() + ".");
    throw py::value_error("The file must be a " + formats::ExtensionsText(kinds) + " file (or give format), not " +
                          platform::QuotedName(name) + ".");
}

// The phrase as a MIDI file writes it: what the file it came from said,
// with the time signature and tempo given over it.
TMidiFileOptions MidiOptions(const PhraseObject& self, const std::optional<std::string>& timeSignature,
                             const std::optional<int32_t>& bpm)
{
    // Works on a copy of the meta, so a time signature or bpm given to save holds for that file
    // only; the next save without them writes again what the loaded file said.
    TMidiFileOptions options;
    options.Meta = self.meta;
    if (timeSignature)
        options.Meta.TimeSignature = theory::ParseTimeSignature(*timeSignature);
    // BeatOfBpm gives milliseconds for a quarter note and the file's tempo counts microseconds:
    // 120 bpm is 500 ms, stored as 500000.
    if (bpm)
        options.Meta.Tempo = theory::BeatOfBpm(*bpm) * 1000;
    return options;
}

// Turns the Python arguments into options, or refuses them, without touching the phrase, so a bad
// one is reported before a file is opened or the lock taken. Without bpm or a time signature the
// options keep their own defaults.
formats::NotationOptions ScoreOptions(const std::optional<int32_t>& bpm, const std::optional<std::string>& timeSignature,
                                      const std::string& spelling, const std::optional<std::string>& title)
{
    formats::NotationOptions options;
    if (bpm) {
        options.beat = theory::BeatOfBpm(*bpm);
        // The bound is on the beat's length, which runs against bpm: 500 ms is 60000 / 500 = 120
        // bpm, and a longer beat is a slower tempo. That is why the message works its lower limit
        // out from kMaxBeat and its upper one from kMinBeat.
        if (options.beat < theory::kMinBeat || options.beat > theory::kMaxBeat)
            throw py::value_error("bpm must be from " + std::to_string(60000 / theory::kMaxBeat) + " to " +
                                  std::to_string(60000 / theory::kMinBeat) + " for a score, not " +
                                  std::to_string(*bpm) + ".");
    }
    if (timeSignature)
        options.time = theory::ParseTimeSignature(*timeSignature);
    // The words are matched exactly, capitals included; anything else is refused rather than taken
    // as a default.
    if (spelling == "sharps")
        options.spelling = formats::SpellingRule::Sharps;
    else if (spelling == "flats")
        options.spelling = formats::SpellingRule::Flats;
    else if (spelling == "auto")
        options.spelling = formats::SpellingRule::ByDirection;
    else
        throw py::value_error("spelling must be \"sharps\", \"flats\" or \"auto\", not " +
                              py::repr(py::str(spelling)).cast<std::string>() + ".");
    options.title = title.value_or("");
    return options;
}

// Needs the GIL, so it is called only after the work done without it has returned. When the user's
// filters turn warnings into errors this throws: load then returns no phrase, while the file
// written by export is already in place.
void Warn(const std::string& message)
{
    PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2);
    if (PyErr_Occurred()) // warnings turned into errors
        throw py::error_already_set();
}

// A score's layout moved onsets to its grid: said, as rsd export says it.
void SayMoved(const formats::NotationSummary& summary)
{
    // Zero means that the onsets lay on the grid already, and then there is nothing to say.
    if (summary.maxErrorMs <= 0)
        return;
    char text[128];
    std::snprintf(text, sizeof text, "onsets moved by up to %.2f ms to the grid (a quarter note is %d ms)",
                  summary.maxErrorMs, summary.beat);
    Warn(text);
}

// Play's arguments, as rsd's play and render take them.
struct Playing {
    // The defaults are a plain playing: no transposition, 100 percent tempo, no repeats. The bound
    // functions fill it by position as {transpose, tempo, repeats}, and all three are int32_t, so
    // a change of order here would compile and mix them up.
    int32_t transpose = 0, tempo = 100, repeats = 0;
    void Check() const
    {
        // Recorded uses the three values as they are, so Render and Messages call this before
        // anything else. A tempo of 0 and a negative number of repeats are both refused.
        InRange("transpose", transpose, -127, 127);
        InRange("tempo", tempo, 1, kMaxInt);
        InRange("repeats", repeats, 0, kMaxInt);
    }
};

// Between long pieces of work without the GIL: a Ctrl-C (or any signal
// whose handler raised) comes out as the Python error, ending the work.
class Interruptible {
public:
    // Called from the renderer's output callback, which runs without the GIL and often. The time
    // is looked at first, so the GIL is taken at most once in 100 ms: of calls at 30, 60 and 110
    // ms after the start, only the third takes it.
    void Check()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        // The Python error is taken up while the GIL is held. The exception then passes through
        // the renderer without it, and RenderPlayback's released block has the GIL back by the
        // time the error reaches Python.
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }

private:
    // Starting from the moment of construction means that work shorter than 100 ms never takes the
    // GIL.
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The playback of the phrase as rsd plays it: a copy, its notes moved and
// its rests left silent (TransposeNotes), repeated as asked; with the lock
// held.
TPlaybackRecording Recorded(const PhraseObject& self, const Playing& playing, platform::Nanos limit)
{
    // Plays a copy, since the transposition and the repeat settings below change the component
    // they are given, and the user's phrase must come out of render and messages unchanged.
    const std::unique_ptr<TMidiArray> copy = Engine::Get().NewPhrase();
    CopyPhrase(*self.m, *copy);
    // Not the component's Transpose, which would turn a rest into pitch 1 and so make it sound.
    TransposeNotes(*copy, playing.transpose);
    // The flag and the count go together: repeats=2 sets the flag with a count of 2, and 0 leaves
    // the flag off.
    copy->Repeating = playing.repeats > 0;
    copy->RepeatCount = playing.repeats;
    return RecordPlayback(*copy, 0, playing.tempo, 1, 127, limit);
}

// The recording is passed on as a function and not as a result, so that a wrong file name or
// soundfont is refused before the lock is taken. The limit keeps a huge `repeats` from recording
// without end: a playback that reaches it comes back not Complete, and RenderPlayback refuses it.
py::object Render(PhraseObject& self, const py::object& path, const Playing& playing, const py::object& soundfont)
{
    playing.Check();
    return RenderPlayback(path, soundfont,
                          [&] { return Held([&] { return Recorded(self, playing, devices::kLongestRender); }); });
}

// The recording is held to 24 hours of playing time, so it ends even with the largest `repeats`.
// Only the recording is made under the lock; the Python list is built from its result afterwards.
py::list Messages(PhraseObject& self, const Playing& playing)
{
    playing.Check();
    return MessagesOf(Held([&] { return Recorded(self, playing, std::chrono::hours(24)); }));
}

// A title given is used as it is, and only without one does the phrase's name count, with "Phrase"
// for a phrase that has none. It takes the lock itself to read the name, so it must be called
// without it.
std::string Title(const PhraseObject& self, const std::optional<std::string>& title)
{
    if (title)
        return *title;
    return Held([&] { return self.m->Name.empty() ? std::string("Phrase") : self.m->Name; });
}

// The lock is taken twice, once inside Title and once for the roll, never one within the other.
// The SVG text is made from the roll alone, after the lock is let go.
std::string PianoRoll(const PhraseObject& self, const std::optional<std::string>& title)
{
    const std::string heading = Title(self, title);
    const formats::PianoRoll roll = Held([&] { return phrase::PianoRollOf(*self.m); });
    return formats::PianoRollSvg(roll, heading);
}

// The score as text; how far its onsets moved is said where `say`.
std::string Notation(const PhraseObject& self, const formats::Format& format, const formats::NotationOptions& options,
                     bool say = true)
{
    // The writer fills a sink in memory where export gives it a file, so both produce the score by
    // the same writeNotation. The summary is brought out of the locked part because the warning
    // needs the GIL.
    formats::StringSink out;
    const formats::NotationSummary summary =
        HeldWithoutGil([&] { return format.writeNotation(phrase::ViewOf(*self.m), options, out); });
    if (say)
        SayMoved(summary);
    return out.bytes;
}

const char* const kPitchNote = "Pitches are MIDI note numbers + 1, as the component counts them: 61 sounds C4 "
                               "(MIDI note 60); a pitch of 0 is a rest.";

} // namespace

// Goes from the cheapest check to the longest work: the name, the soundfont, the recording, then
// the synthesis without the GIL. Problems met while rendering are kept as text and raised once the
// GIL is back.
py::object RenderPlayback(const py::object& path, const py::object& soundfont,
                          const std::function<TPlaybackRecording()>& record)
{
    // An empty name stands for "return the bytes" from here on. A path given as an empty string
    // cannot be mistaken for that, because it does not end in .wav and is refused on the next
    // line.
    const std::string name = path.is_none() ? std::string() : FileName(path);
    if (!path.is_none() && !formats::HasExtension(name, ".wav"))
        throw py::value_error("The file must be a .wav file, not " + platform::QuotedName(name) + ".");
    devices::RenderOptions options;
    options.soundfont = FileName(soundfont);
    // Asked before recording, so that a missing soundfont is reported at once. EInOutError reaches
    // Python as an OSError.
    if (const std::string problem = devices::SoundfontProblem(options.soundfont); !problem.empty())
        throw platform::EInOutError(problem);

    // `record` takes the engine's lock itself, so this function must be called without it.
    const TPlaybackRecording played = record();
    // A recording stopped at its limit would make a file that breaks off, so it is refused before
    // any file is opened.
    if (!played.Complete)
        throw py::value_error("The playback lasts more than a WAV file holds (6 h 12 min at 48 kHz).");
    // Both are declared outside the block, since they are filled without the GIL and read once it
    // is back; making the bytes object needs it.
    std::string wav, problem;
    {
        // The rendering uses nothing the engine's lock guards.
        const py::gil_scoped_release released;
        const auto messages = devices::TimedMessages(played.Messages);
        const platform::Nanos length = played.Length + devices::kRenderTail;
        Interruptible interrupt;
        if (name.empty()) {
            // The callback may throw on Ctrl-C, which ends the rendering from within; the bytes
            // gathered so far go with this function's locals.
            problem = devices::RenderWav(messages, length, options, [&](const void* data, std::size_t size) {
                interrupt.Check();
                wav.append(static_cast<const char*>(data), size);
            });
        } else {
            platform::FileWriter file(name); // the old file stays until the new one is whole
            problem = devices::RenderWav(messages, length, options, [&](const void* data, std::size_t size) {
                interrupt.Check();
                file.Write(data, size);
            });
            // Commit is reached only when the rendering came to its end without a problem. A
            // problem or a Ctrl-C leaves the block without it, and the old file stays.
            if (problem.empty())
                file.Commit();
        }
    }
    if (!problem.empty())
        throw std::runtime_error(problem);
    if (name.empty())
        return py::bytes(wav);
    return py::none();
}

// Stamps become seconds as a double, so 1,500,000,000 ns is given as 1.5. Each message is a bytes
// object of its own length, in the order it was sent.
py::list MessagesOf(const TPlaybackRecording& played)
{
    py::list list;
    for (const platform::RecordedMidi& r : played.Messages)
        list.append(py::make_tuple(std::chrono::duration<double>(r.stamp).count(),
                                   py::bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size())));
    return list;
}

PhraseClass BindPhrases(py::module_& m)
{
    m.attr("DEFAULT_SOUNDFONT") = devices::kDefaultSoundfont;

    // The text is put together in a temporary string that lasts until this statement ends, which
    // is long enough because pybind11 copies docstrings.
    PhraseClass phrase(m, "Phrase", (std::string(R"(One musical phrase: a pitch, a duration in milliseconds and a velocity per slot.

Phrase()                         the component's new phrase: two empty slots
Phrase(notes)                    (pitch, duration, velocity) for each slot
Phrase(pitches=[...], durations=[...], velocities=[...])
                                 durations 400 ms and velocities 100 where not given
Phrase.load(path)                a .tnd dump, a Standard MIDI File, or a voice of a score

)") + kPitchNote + R"(

The operations change the phrase in place, as the component's do: ranges
are held by clamping, never refused. The random ones draw on the process's
one random source; seed=N seeds it first, so the same seed gives the same
phrase on every machine. In a notebook a phrase shows its piano roll.)")
                                           .c_str());
    // pybind11 tries the constructors in the order they are defined: no arguments, then a list of
    // notes, then the separate arrays, which are taken by keyword only.
    phrase.def(py::init<>())
        .def(py::init([](const Notes& notes) {
                 // Splits the notes into the three columns SetNotes takes: (61, 400, 100) puts 61
                 // in p, 400 in d and 100 in v. The columns are equally long by construction, so
                 // of its checks an empty list is the one likely to fail.
                 std::vector<int32_t> p, d, v;
                 for (const auto& [pitch, duration, velocity] : notes) {
                     p.push_back(pitch);
                     d.push_back(duration);
                     v.push_back(velocity);
                 }
                 // Made before the lock is taken, because PhraseObject's constructor takes it and
                 // a second taking by the same thread would hang. If SetNotes throws, the
                 // unique_ptr frees the object.
                 auto self = std::make_unique<PhraseObject>();
                 Held([&] { SetNotes(*self->m, p, d, v); });
                 return self;
             }),
             py::arg("notes"))
        .def(py::init([](const std::vector<int32_t>& pitches, const std::optional<std::vector<int32_t>>& durations,
                         const std::optional<std::vector<int32_t>>& velocities) {
                 auto self = std::make_unique<PhraseObject>();
                 Held([&] {
                     // The defaults are sized by the pitches: pitches=[61, 63] alone gives
                     // durations [400, 400] and velocities [100, 100]. A list that was given is
                     // passed as it is, and SetNotes refuses it if its length differs.
                     SetNotes(*self->m, pitches, durations.value_or(std::vector<int32_t>(pitches.size(), 400)),
                              velocities.value_or(std::vector<int32_t>(pitches.size(), 100)));
                 });
                 return self;
             }),
             py::kw_only(), py::arg("pitches"), py::arg("durations") = py::none(), py::arg("velocities") = py::none())

        // ---- The phrase.
        .def_property(
            "notes",
            [](const PhraseObject& self) {
                // Hands out a copy made under one hold, so the three values of a slot belong
                // together. Changing the list in Python does not change the phrase; the whole
                // property has to be set again.
                return Held([&] {
                    Notes notes;
                    const TMidiArray& a = *self.m;
                    for (int32_t i = 0; i < a.Slots(); ++i)
                        notes.emplace_back(a.Pitches[i], a.Durations[i], a.Velocities[i]);
                    return notes;
                });
            },
            [](PhraseObject& self, const Notes& notes) {
                std::vector<int32_t> p, d, v;
                for (const auto& [pitch, duration, velocity] : notes) {
                    p.push_back(pitch);
                    d.push_back(duration);
                    v.push_back(velocity);
                }
                // Replaces the slots, in number as well as in value. The channel, program, name
                // and the meta of the file it came from stay.
                Held([&] { SetNotes(*self.m, p, d, v); });
            },
            "Every slot as (pitch, duration, velocity); set it to change the notes and how many there are.")
        .def_property(
            "pitches", [](const PhraseObject& self) { return Held([&] { return Values(*self.m, self.m->Pitches); }); },
            [](PhraseObject& self, const std::vector<int32_t>& v) { SetValues(self, &TMidiArray::Pitches, v); },
            (std::string("Each slot's pitch; set it as long as the phrase is. ") + kPitchNote).c_str())
        .def_property(
            "durations",
            [](const PhraseObject& self) { return Held([&] { return Values(*self.m, self.m->Durations); }); },
            [](PhraseObject& self, const std::vector<int32_t>& v) { SetValues(self, &TMidiArray::Durations, v); },
            "Each slot's duration in milliseconds (a playback holds it to at least 5 ms).")
        .def_property(
            "velocities",
            [](const PhraseObject& self) { return Held([&] { return Values(*self.m, self.m->Velocities); }); },
            [](PhraseObject& self, const std::vector<int32_t>& v) { SetValues(self, &TMidiArray::Velocities, v); },
            "Each slot's velocity (a playback holds it to 1..127).")
        .def_property(
            "channel", [](const PhraseObject& self) { return Held([&] { return self.m->Channel(); }); },
            [](PhraseObject& self, int32_t c) { Held([&] { self.m->SetChannel(c); }); },
            "The MIDI channel it plays and is saved on, 0..15 (held there).")
        .def_property(
            "program", [](const PhraseObject& self) { return Held([&] { return self.m->Voice(); }); },
            [](PhraseObject& self, int32_t v) { Held([&] { self.m->SetVoice(v); }); },
            "The General MIDI program it plays with and is saved with, 0..127 (held there).")
        .def_property(
            "name", [](const PhraseObject& self) { return TextOf(Held([&] { return self.m->Name; })); },
            [](PhraseObject& self, const py::str& name) {
                // The Python string is turned into bytes before the lock is taken, so that only a
                // plain assignment is left to do under it.
                const std::string bytes = BytesOf(name);
                Held([&] { self.m->Name = bytes; });
            },
            "Its name: a MIDI file's track name, and the title of its pictures.")
        .def("__len__", [](const PhraseObject& self) { return Held([&] { return self.m->Slots(); }); })
        .def("__getitem__",
             [](const PhraseObject& self, int64_t i) {
                 return Held([&] {
                     const TMidiArray& a = *self.m;
                     // Negative indexes count from the end: with 5 notes -1 becomes 4, while -6
                     // becomes -1 and is refused by the next test. The index is an int64_t until
                     // that test has passed, so a huge one is refused and not cut down to a valid
                     // slot.
                     if (i < 0)
                         i += a.Slots();
                     if (i < 0 || i >= a.Slots())
                         throw py::index_error("The phrase has " + std::to_string(a.Slots()) + " notes.");
                     const auto k = static_cast<int32_t>(i);
                     return std::make_tuple(a.Pitches[k], a.Durations[k], a.Velocities[k]);
                 });
             })
        .def("__iter__", [](const py::object& self) { return py::iter(self.attr("notes")); })
        .def(
            "copy",
            [](const PhraseObject& self) {
                // The new object comes first, since its constructor takes the lock that the
                // copying then needs.
                auto copy = std::make_unique<PhraseObject>();
                Held([&] { CopyPhrase(*self.m, *copy->m); });
                // The meta is kept beside the component, out of CopyPhrase's reach. Without this
                // line a copy of a loaded phrase would lose the file's metre, key and tempo when
                // saved.
                copy->meta = self.meta;
                return copy;
            },
            "A phrase of its own with the same notes, channel, program and name.")
        .def("__repr__",
             [](const PhraseObject& self) {
                 return Held([&] {
                     const TMidiArray& a = *self.m;
                     // Summed in 64 bits, because the durations of a long phrase can add up past
                     // an int32_t. Each goes through ScaleDuration at 100 percent, so the total
                     // follows that function's rules; twelve notes of 400 ms come to 4800 ms and
                     // show as 4.8 s.
                     int64_t ms = 0;
                     for (int32_t i = 0; i < a.Slots(); ++i)
                         ms += phrase::ScaleDuration(a.Durations[i], 100);
                     char text[96];
                     std::snprintf(text, sizeof text, "<Phrase of %d notes, %.1f s>", a.Slots(),
                                   static_cast<double>(ms) / 1000);
                     return std::string(text);
                 });
             })

        // ---- Reordering.
        .def(
            "reverse",
            [](PhraseObject& self, bool pitches, bool durations, bool velocities) {
                // Each flag works on its own array, so notes can come apart: (61, 400) and (63,
                // 200) reversed with durations=False become (63, 400) and (61, 200).
                Held([&] { self.m->Reverse(pitches, durations, velocities); });
            },
            py::kw_only(), py::arg("pitches") = true, py::arg("durations") = true, py::arg("velocities") = true,
            "Reverses each array asked for on its own (all three: the notes backwards).")
        .def(
            "rotate_left", [](PhraseObject& self, int32_t count) { Held([&] { self.m->RotateLeft(count); }); },
            py::arg("count"), "Moves every note `count` slots left, the first ones round to the end; 0 or less: nothing.")
        .def(
            "rotate_right", [](PhraseObject& self, int32_t count) { Held([&] { self.m->RotateRight(count); }); },
            py::arg("count"), "Moves every note `count` slots right, the last ones round to the start.")
        .def(
            "shuffle",
            [](PhraseObject& self, float probability, bool pitches, bool durations, bool velocities, bool independent,
               const py::object& seed) {
                // The seed goes in before the draw, or it would not govern this call's exchanges.
                // The source is shared, so a seed given here also sets what later random calls
                // draw.
                SeedIfGiven(seed);
                // The component's order differs from Python's: the probability stands between
                // durations and velocities. A float and a bool convert into each other silently,
                // so a mix-up here would compile.
                Held([&] { self.m->Shuffle(pitches, durations, probability, velocities, independent); });
            },
            py::arg("probability") = 1.0f, py::kw_only(), py::arg("pitches") = true, py::arg("durations") = true,
            py::arg("velocities") = true, py::arg("independent") = false, py::arg("seed") = py::none(),
            R"(A pass of random exchanges: each slot swaps with a partner drawn from the whole phrase at that
chance; independent=True gives each array its own partner. Not uniform over orders.)")

        // ---- Intervals and tempo.
        .def(
            "invert", [](PhraseObject& self, int32_t low, int32_t high) { Held([&] { self.m->Invert(low, high); }); },
            py::arg("low"), py::arg("high"),
            R"(Mirrors every interval about the first pitch; a line that leaves low..high moves an octave back
toward it (and may still leave it). Rests are pitches here too.)")
        .def(
            "transpose", [](PhraseObject& self, int32_t semitones) { Held([&] { self.m->Transpose(semitones); }); },
            py::arg("semitones"), "Adds `semitones` to every pitch, held to 1..127 (a rest becomes pitch 1).")
        .def(
            "scale_tempo",
            [](PhraseObject& self, int32_t percent) { Held([&] { self.m->ScaleTempo(percent); }); },
            py::arg("percent"),
            "Every duration at `percent` tempo (200: twice as fast), at least 5 ms. ZeroDivisionError for 0.")

        // ---- Random variation and rows.
        .def(
            "vary_pitches",
            [](PhraseObject& self, int32_t up, int32_t down, float probability, const py::object& seed) {
                SeedIfGiven(seed);
                Held([&] { self.m->VaryPitches(up, down, probability); });
            },
            py::arg("up"), py::arg("down"), py::arg("probability"), py::kw_only(), py::arg("seed") = py::none(),
            "At that chance per slot, the pitch moves by a - b, a drawn from 0..up and b from 0..down "
            "(unbounded: the result is not held).")
        .def(
            "vary_durations",
            [](PhraseObject& self, int32_t up, int32_t down, float probability, const py::object& seed) {
                SeedIfGiven(seed);
                // Only the component's own rules apply to the result: like the pitches it is not
                // held to a range, so a large `down` can take a duration below 0.
                Held([&] { self.m->VaryDurations(up, down, probability); });
            },
            py::arg("up"), py::arg("down"), py::arg("probability"), py::kw_only(), py::arg("seed") = py::none(),
            "As vary_pitches, for the durations.")
        .def(
            "vary_velocities",
            [](PhraseObject& self, int32_t up, int32_t down, float probability, const py::object& seed) {
                SeedIfGiven(seed);
                Held([&] { self.m->VaryVelocities(up, down, probability); });
            },
            py::arg("up"), py::arg("down"), py::arg("probability"), py::kw_only(), py::arg("seed") = py::none(),
            "As vary_pitches, for the velocities.")
        .def(
            "random_pitches",
            [](PhraseObject& self, int32_t low, int32_t high, const py::object& seed) {
                SeedIfGiven(seed);
                Held([&] { self.m->RandomPitches(low, high); });
            },
            py::arg("low"), py::arg("high"), py::kw_only(), py::arg("seed") = py::none(),
            "Every slot a new pitch drawn from low..high (low everywhere where high < low).")
        .def(
            "random_durations",
            [](PhraseObject& self, int32_t low, int32_t high, int32_t step, const py::object& seed) {
                SeedIfGiven(seed);
                // Rounding is toward 0, so a draw of 370 with step 100 is stored as 300, and a
                // result can lie below `low`. With step 0 the component throws, but a seed given
                // has been applied by then.
                Held([&] { self.m->RandomDurations(low, high, step); });
            },
            py::arg("low"), py::arg("high"), py::arg("step"), py::kw_only(), py::arg("seed") = py::none(),
            "Every slot a new duration drawn from low..high and rounded toward 0 to a multiple of step. "
            "ZeroDivisionError for step 0.")
        .def(
            "random_velocities",
            [](PhraseObject& self, int32_t low, int32_t high, const py::object& seed) {
                SeedIfGiven(seed);
                Held([&] { self.m->RandomVelocities(low, high); });
            },
            py::arg("low"), py::arg("high"), py::kw_only(), py::arg("seed") = py::none(),
            "Every slot a new velocity drawn from low..high.")
        .def(
            "make_row",
            [](PhraseObject& self, int32_t octave, const py::object& seed) {
                SeedIfGiven(seed);
                // Octave 5 gives pitches 60 to 71. Since pitch 61 sounds C4, the lowest of them,
                // 60, sounds the B below it.
                Held([&] { self.m->MakeRow(octave); });
            },
            py::arg("octave"), py::kw_only(), py::arg("seed") = py::none(),
            R"(The component's twelve-tone row: pitches 12 * octave + 0..11 shuffled, random durations
(100..1200 ms, in steps of 100) and velocities (40..127). Pitch 12 * octave sounds the note a
semitone below that octave's C; Row.phrase() places a row's notes by octave name.)")
        .def(
            "make_spread_row",
            [](PhraseObject& self, const py::object& seed) {
                SeedIfGiven(seed);
                // Four octaves of twelve pitches starting at 48 end at 48 + 48 - 1 = 95.
                Held([&] { self.m->MakeSpreadRow(); });
            },
            py::kw_only(), py::arg("seed") = py::none(),
            "As make_row, each pitch class in one of four octaves: pitches 48..95.")

        // ---- Files.
        .def_static(
            "load",
            [](const py::object& path, const std::optional<std::string>& format, const std::optional<int32_t>& track,
               const std::optional<int32_t>& channel, const std::string& chord, const std::optional<int32_t>& part,
               const std::optional<int32_t>& voice) {
                const std::string name = FileName(path);
                // The phrase readers come first and the score readers not already among them are
                // added. MIDI is read both ways, and the search before adding keeps it from being
                // listed twice in FormatFor's message.
                std::vector<const formats::Format*> kinds = formats::PhraseReaders();
                for (const formats::Format* f : formats::ScoreReaders())
                    if (std::find(kinds.begin(), kinds.end(), f) == kinds.end())
                        kinds.push_back(f);
                const formats::Format& f = FormatFor(name, format, kinds);
                // These tests ask whether an argument was given, not what it is worth: part=0
                // counts as given here and is refused by its range further down.
                if ((part || voice) && (track || channel))
                    throw py::value_error("part and voice choose from a score, track and channel from a MIDI "
                                          "file's notes; give one or the other.");
                // A null reader means that the format cannot be read in that way, so the choice of
                // part or voice would have nothing to act on.
                if ((part || voice) && f.readScore == nullptr)
                    throw py::value_error("part and voice choose from a score; a " + std::string(f.name) +
                                          " holds one phrase.");
                if ((track || channel) && f.readPhrase == nullptr)
                    throw py::value_error("track and channel choose the notes of a MIDI file; of a " +
                                          std::string(f.name) + " score, part and voice choose.");
                // As rsd reads IN: a file that holds no phrase always as a
                // score, a MIDI file as one where a part or voice is chosen.
                const bool asScore = f.readPhrase == nullptr || part || voice;
                if (track)
                    InRange("track", *track, 1, 65535);
                // Counted from 1 here, unlike the channel property, which runs from 0 to 15.
                if (channel)
                    InRange("channel", *channel, 1, 16);
                if (part)
                    InRange("part", *part, 1, kMaxInt);
                if (voice)
                    InRange("voice", *voice, 1, kMaxInt);
                // The last of the checks on the arguments. They all come before the component is
                // made and the file opened, so a wrong argument costs no reading.
                if (chord != "highest" && chord != "lowest")
                    throw py::value_error("chord must be \"highest\" or \"lowest\", not " +
                                          py::repr(py::str(chord)).cast<std::string>() + ".");
                const bool lowest = chord == "lowest";
                // Made ahead of the locked part, as its constructor takes the lock. If the reading
                // throws, this half-filled phrase is freed and Python gets none.
                auto self = std::make_unique<PhraseObject>();
                std::string left;
                if (asScore) {
                    // The file is opened and read without the GIL. The report is carried out of
                    // the locked part, since the warning made from it needs the GIL back.
                    const TScoreImport report = HeldWithoutGil([&] {
                        formats::FileSource in(name);
                        // Whichever of the two was left out counts as 1: voice=2 alone reads voice
                        // 2 of part 1.
                        return self->m->LoadScoreFromSource(in, f.id, part.value_or(1), voice.value_or(1),
                                                            lowest ? TMidiImportOptions::TChordNote::Lowest
                                                                   : TMidiImportOptions::TChordNote::Highest);
                    });
                    self->meta = report.Meta;
                    left = report.Summary();
                } else {
                    // Track and channel are set only when given; otherwise the importer's own
                    // defaults choose.
                    TMidiImportOptions options;
                    if (track)
                        options.Track = *track;
                    if (channel)
                        options.Channel = *channel;
                    options.Chord = lowest ? TMidiImportOptions::TChordNote::Lowest
                                           : TMidiImportOptions::TChordNote::Highest;
                    const TMidiImport report = HeldWithoutGil([&] {
                        formats::FileSource in(name);
                        return self->m->LoadFromSource(in, f.id, options);
                    });
                    // Kept for save, which writes the file's metre, key and tempo back unless told
                    // otherwise.
                    self->meta = report.Meta;
                    left = report.Summary();
                }
                // Whatever an import leaves out is said, never dropped in silence.
                if (!left.empty())
                    Warn(platform::PrintableName(name) + ": " + left);
                return self;
            },
            py::arg("path"), py::kw_only(), py::arg("format") = py::none(), py::arg("track") = py::none(),
            py::arg("channel") = py::none(), py::arg("chord") = "highest", py::arg("part") = py::none(),
            py::arg("voice") = py::none(),
            R"(A phrase from a file, by its extension or format ("tnd", "mid", "musicxml", "mxl"): a .tnd
dump, a Standard MIDI File (.mid, .midi), or one voice of a score (MusicXML: .musicxml, .xml,
compressed .mxl). Of a MIDI file it takes the notes of track `track` (from 1; all by default) on
channel `channel` (1..16; the lowest with notes by default) as one line. Of a score it takes voice
`voice` of part `part` (each from 1, as notation programs number them; the first by default) as
that voice sounds, rests between its notes, tied notes one note; giving part or voice reads a MIDI
file as a score too, each track and channel a part, its timing as played. Of notes that start
together it keeps the highest (chord="lowest": the lowest). What it left out is said in a
UserWarning; the file's metre, key, program, name and tempo are kept for save(). OSError when the
file cannot be read, FileFormatError (an OSError and a ValueError) when it holds no such phrase or
lacks the part or voice.)")
        .def(
            "save",
            [](PhraseObject& self, const py::object& path, const std::optional<std::string>& format,
               const std::optional<std::string>& timeSignature, const std::optional<int32_t>& bpm) {
                const std::string name = FileName(path);
                const formats::Format& f = FormatFor(name, format, formats::PhraseWriters());
                // Worked out before the sink is opened, so a time signature that cannot be parsed
                // leaves the existing file alone.
                const TMidiFileOptions options = MidiOptions(self, timeSignature, bpm);
                HeldWithoutGil([&] {
                    // The sink lives inside the locked part and is committed as the last step.
                    // When writePhrase throws, Commit is not reached and the old file stays. The
                    // phrase must be held all through the writing, as it is read from the
                    // component itself.
                    formats::FileSink out(name);
                    f.writePhrase(phrase::ViewOf(*self.m), out, options, formats::Quoted(name));
                    out.Commit();
                });
            },
            py::arg("path"), py::kw_only(), py::arg("format") = py::none(), py::arg("time_signature") = py::none(),
            py::arg("bpm") = py::none(),
            R"(Saves the phrase as a .tnd dump or a Standard MIDI File (.mid), by the name's extension or
format. A MIDI file is written on a beat the durations suggest (bpm gives another) in 4/4
(time_signature="3/4" another), or as the file it was loaded from said. The file is replaced
only once the new one is whole. OSError when it cannot be written.)")
        .def(
            "export",
            [](PhraseObject& self, const py::object& path, const std::optional<std::string>& format,
               const std::optional<int32_t>& bpm, const std::optional<std::string>& timeSignature,
               const std::string& spelling, const std::optional<std::string>& title) {
                const std::string name = FileName(path);
                const formats::Format& f = FormatFor(name, format, formats::NotationWriters());
                const formats::NotationOptions options = ScoreOptions(bpm, timeSignature, spelling, title);
                // The summary leaves the locked part only after Commit, so the file is whole and
                // in place before anything is said of moved onsets.
                const formats::NotationSummary summary = HeldWithoutGil([&] {
                    formats::FileSink out(name);
                    const formats::NotationSummary s = f.writeNotation(phrase::ViewOf(*self.m), options, out);
                    out.Commit();
                    return s;
                });
                SayMoved(summary);
            },
            py::arg("path"), py::kw_only(), py::arg("format") = py::none(), py::arg("bpm") = py::none(),
            py::arg("time_signature") = py::none(), py::arg("spelling") = "sharps", py::arg("title") = py::none(),
            R"(Writes the phrase as a score: MusicXML (.musicxml) or LilyPond (.ly), as rsd export does. The
beat is the one a MIDI file of it is written on (or bpm), in 4/4 (or time_signature); onsets go
to the nearest sixteenth or triplet eighth (a UserWarning says how far they moved); black keys
spelled with "sharps", "flats" or "auto" (sharps up, flats down).)")
        .def(
            "musicxml",
            [](const PhraseObject& self, const std::optional<int32_t>& bpm,
               const std::optional<std::string>& timeSignature, const std::string& spelling,
               const std::optional<std::string>& title) {
                // The format is chosen by its id, as there is no file name to go by. The options
                // are checked before Notation runs, so a bad bpm is refused without the lock being
                // taken.
                return Notation(self, formats::FormatOf(formats::FormatId::MusicXml),
                                ScoreOptions(bpm, timeSignature, spelling, title));
            },
            py::kw_only(), py::arg("bpm") = py::none(), py::arg("time_signature") = py::none(),
            py::arg("spelling") = "sharps", py::arg("title") = py::none(), "The score export() writes, as MusicXML text.")
        .def(
            "lilypond",
            [](const PhraseObject& self, const std::optional<int32_t>& bpm,
               const std::optional<std::string>& timeSignature, const std::string& spelling,
               const std::optional<std::string>& title) {
                return Notation(self, formats::FormatOf(formats::FormatId::LilyPond),
                                ScoreOptions(bpm, timeSignature, spelling, title));
            },
            py::kw_only(), py::arg("bpm") = py::none(), py::arg("time_signature") = py::none(),
            py::arg("spelling") = "sharps", py::arg("title") = py::none(), "The score export() writes, as LilyPond text.")

        // ---- Sound.
        .def(
            "render",
            [](PhraseObject& self, const py::object& path, int32_t transpose, int32_t tempo, int32_t repeats,
               const py::object& soundfont) { return Render(self, path, {transpose, tempo, repeats}, soundfont); },
            py::arg("path") = py::none(), py::kw_only(), py::arg("transpose") = 0, py::arg("tempo") = 100,
            py::arg("repeats") = 0, py::arg("soundfont") = devices::kDefaultSoundfont,
            R"(The phrase as its playback sounds (play's arguments), through the built-in General MIDI
synthesizer, faster than real time and without a sound card: a WAV file (16-bit stereo, 48 kHz)
written to path, or its bytes returned without one. The file is replaced only once whole; Ctrl-C
stops the rendering. OSError for a soundfont that cannot be read (Debian's fluid-soundfont-gm is
the default), ValueError for a playback longer than a WAV file holds (6 h 12 min).)")
        .def(
            "messages",
            [](PhraseObject& self, int32_t transpose, int32_t tempo, int32_t repeats) {
                return Messages(self, {transpose, tempo, repeats});
            },
            py::kw_only(), py::arg("transpose") = 0, py::arg("tempo") = 100, py::arg("repeats") = 0,
            R"(What its playback sends, worked out at once by the real playback on a virtual clock: each MIDI
message as (seconds from the start, bytes), in the order sent.)")

        // ---- Pictures.
        .def("piano_roll", &PianoRoll, py::kw_only(), py::arg("title") = py::none(),
             R"(The phrase as it sounds, as an SVG piano roll (text): time across, pitch up, darker the louder,
headed with the title (the phrase's name, or "Phrase").)")
        .def(
            "_repr_svg_", [](const PhraseObject& self) { return PianoRoll(self, std::nullopt); },
            "The piano roll, for Jupyter.")
        .def(
            "score_svg",
            [](const PhraseObject& self, const std::optional<std::string>& title) {
                formats::NotationOptions options;
                // The phrase's name stands in for a title not given. The beat, time signature and
                // spelling are left at the options' defaults, since score_svg has no arguments for
                // them.
                options.title = title.value_or(Held([&] { return self.m->Name; }));
                // A picture, as rsd show --notation draws it: within the same
                // bounds, nothing said of the grid.
                formats::StringSink lilypond;
                // The size check and the writing share one hold of the lock, so the phrase that
                // was measured is the one that is written.
                Held([&] {
                    try {
                        // Asked before the text is written, so that a phrase past the bounds costs
                        // neither the writing nor a run of lilypond. The library's own error is
                        // turned into a ValueError that points to export, which is not held to
                        // these bounds.
                        formats::CheckEngravable(phrase::ViewOf(*self.m), options);
                    } catch (const formats::EScoreTooLarge& large) {
                        throw py::value_error("The score has " + std::to_string(large.has) + " " + large.what +
                                              ", and score_svg engraves " + std::to_string(large.most) +
                                              " at most; export() writes it for a notation program.");
                    }
                    formats::WriteLilyPond(phrase::ViewOf(*self.m), options, lilypond);
                });
                std::string svg;
                std::exception_ptr failed;
                {
                    // Ctrl-C meanwhile ends lilypond, and is raised once it
                    // has gone.
                    const py::gil_scoped_release released;
                    try {
                        // Works on the finished text alone, with neither the GIL nor the engine's
                        // lock held, so other Python threads and playbacks under way go on while
                        // lilypond runs.
                        svg = formats::EngraveLilyPond(lilypond.bytes, formats::EngravedKind::Svg);
                    } catch (...) {
                        // Kept and not thrown yet, so that a pending signal can be looked at
                        // first.
                        failed = std::current_exception();
                    }
                }
                // Comes before the kept failure on purpose: a Ctrl-C that ended lilypond can leave
                // a failure behind as well, and the user should see KeyboardInterrupt and not a
                // complaint about lilypond.
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
                if (failed)
                    std::rethrow_exception(failed);
                return svg;
            },
            py::kw_only(), py::arg("title") = py::none(),
            R"(The score engraved by LilyPond, as SVG text, within the bounds rsd show --notation keeps
(1,000 bars, 12,000 notes and rests; ValueError past them, RuntimeError past lilypond's time or
memory). Ctrl-C ends lilypond. RuntimeError where Debian's lilypond is not
installed. (Show it in a notebook with IPython.display.SVG.))");
    return phrase;
}

} // namespace python
