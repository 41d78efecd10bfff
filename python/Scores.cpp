// Scores as plain Python values: dataclasses of the score model
// (score/Score.h) in exact time (fractions.Fraction of a whole note), read
// from the formats that hold a score, made of a phrase, and a voice of one
// taken in as a phrase.

#include "python/Convert.h"
#include "python/Objects.h"

#include "devices/SynthRender.h"
#include "formats/Files.h"
#include "formats/Formats.h"
#include "formats/ScoreWriters.h"
#include "phrase/PhraseScore.h"
#include "platform/Quoting.h"
#include "score/Lines.h"
#include "theory/Meter.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace python {
namespace {

// The classes' shapes only: each field as score/Score.h has it.
const char* const kClasses = R"(
from dataclasses import dataclass, field
from fractions import Fraction
from typing import List, Optional, Tuple

@dataclass
class Note:
    """A note of an event.

    key: the MIDI note number as it sounds, 0..127 (60 is C4); spelled: how the
    source spelled it, as (step, alter), step 0..6 for C..B and alter -2..2 (double
    flat to double sharp), or None; velocity 1..127; tie_to_next: tied to the note
    of the same key in the next event of its voice; accent."""
    key: int = 60
    spelled: Optional[Tuple[int, int]] = None
    velocity: int = 80
    tie_to_next: bool = False
    accent: bool = False

@dataclass
class Tuplet:
    """`actual` notes in the time of `normal` (3 in 2: triplets), as the source marked
    it: the events from the one with start to the one with stop stand under one bracket."""
    actual: int = 3
    normal: int = 2
    start: bool = False
    stop: bool = False

@dataclass
class Event:
    """A note, a chord or a rest of one voice, in whole notes from the score's start.

    notes: empty for a rest, more than one for a chord; duration 0 for a grace note,
    whose written value is grace_value (1/8, 1/16); staff: 1..the part's staves."""
    onset: Fraction = Fraction(0)
    duration: Fraction = Fraction(1, 4)
    notes: List[Note] = field(default_factory=list)
    staff: int = 1
    tuplet: Optional[Tuplet] = None
    grace_value: Fraction = Fraction(0)

@dataclass
class Voice:
    """One line of events, in order of onset, never overlapping; a gap is silence."""
    events: List[Event] = field(default_factory=list)

@dataclass
class Dynamic:
    """A dynamic mark as the source wrote it ("pp", "mf", "sfz")."""
    at: Fraction = Fraction(0)
    staff: int = 1
    mark: str = ""

@dataclass
class Part:
    """A part: its name, General MIDI program 0..127, MIDI channel 0..15, staves
    (2 for a piano) and voices (at least one), with its dynamic marks."""
    name: str = ""
    program: int = 0
    channel: int = 0
    staves: int = 1
    voices: List[Voice] = field(default_factory=list)
    dynamics: List[Dynamic] = field(default_factory=list)

@dataclass
class Tempo:
    """From `at` on, quarters_per_minute quarter notes a minute."""
    at: Fraction = Fraction(0)
    quarters_per_minute: float = 120.0

@dataclass
class Meter:
    """A time signature of beats / unit from the bar that starts at `at` on."""
    at: Fraction = Fraction(0)
    beats: int = 4
    unit: int = 4

@dataclass
class Key:
    """A key signature from `at` on: fifths sharps above 0, flats below (-7..7)."""
    at: Fraction = Fraction(0)
    fifths: int = 0
    minor: bool = False

@dataclass
class Score:
    """A score as a musician reads it, in exact musical time: whole notes from 0, the
    start of the first bar (a pickup bar of length `pickup`, when there is one).

    tempi, meters and keys are in order, the first at 0 (none: 120 a minute, 4/4,
    no key signature); `end` is where the music ends. Bars follow from the pickup
    and the meters."""
    title: str = ""
    composer: str = ""
    pickup: Fraction = Fraction(0)
    tempi: List[Tempo] = field(default_factory=list)
    meters: List[Meter] = field(default_factory=list)
    keys: List[Key] = field(default_factory=list)
    parts: List[Part] = field(default_factory=list)
    end: Fraction = Fraction(0)
)";

// The classes, once made.
struct Classes {
    // Null references until BindScores has run: a py::object made without a value holds no object,
    // and calling it fails. fraction comes from Python's fractions module; the others are filled
    // from the table in BindScores. A new class needs its text in kClasses, a slot here and an
    // entry in that table.
    py::object fraction, note, tuplet, event, voice, dynamic, part, tempo, meter, key, score;
};

// Makes the slots on the first call and hands out the same ones afterwards. They live on the heap
// because the destructor of a plain static would run at process exit and drop references to Python
// objects when the interpreter may already be gone.
Classes& Made()
{
    static Classes* const classes = new Classes; // never destroyed: Python owns what it holds
    return *classes;
}

// Passes numerator and denominator as integers, so no float comes in between and a third arrives
// as Fraction(1, 3). The GIL must be held, as for anything that makes a Python object.
py::object FractionOf(const score::Fraction& f) { return Made().fraction(f.Num(), f.Den()); }

// Any rational the fractions module takes: an int, a Fraction, "3/8".
score::Fraction FromFraction(const py::handle& value)
{
    // The Python class does the parsing and raises its own error for what it cannot take. It takes
    // floats too, at their exact binary value: 0.25 becomes 1/4, but 0.1 becomes
    // 3602879701896397/36028797018963968, which still fits in 64 bits and so passes.
    const py::object f = Made().fraction(value);
    // A score's time is in 64-bit fractions: one past them is refused, as
    // a value out of range, not taken for another.
    const py::object numerator = f.attr("numerator"), denominator = f.attr("denominator");
    // The bound is held as a Python integer, which has no size limit, so the comparison cannot
    // overflow; it must come before the casts below. A numerator of -2^63 is refused as well,
    // because its absolute value is one more than INT64_MAX.
    const py::object bound = py::int_(INT64_MAX);
    // A Fraction is kept in lowest terms with its sign in the numerator, so the denominator needs
    // no absolute value. 2/4 is judged as 1/2, and 1/2^63 is refused for its denominator alone.
    if (numerator.attr("__abs__")() > bound || denominator > bound)
        throw py::value_error("A time of a score is a fraction of whole notes of at most 64 bits above and below, "
                              "not " + py::str(f).cast<std::string>() + ".");
    return score::Fraction(numerator.cast<int64_t>(), denominator.cast<int64_t>());
}

// Converts item by item, in order, into a new Python list. An empty vector gives an empty list,
// not None, so Python code can loop over such a field without testing it first.
template <typename T, typename F>
py::list ListOf(const std::vector<T>& items, F each)
{
    py::list list;
    for (const T& item : items)
        list.append(each(item));
    return list;
}

// The way back from ListOf. The caller has to name T, which cannot be deduced from the arguments.
// The source may be a tuple or another iterable as well as a list; an exception from each ends the
// conversion and drops the items made so far.
template <typename T, typename F>
std::vector<T> VectorOf(const py::handle& list, F each)
{
    std::vector<T> items;
    for (const py::handle item : list)
        items.push_back(each(item));
    return items;
}

// Builds the Python score from the inside out: notes within events, events within voices, voices
// within parts. The result is a full copy, so later changes to it in Python do not reach the
// model.
py::object ToPython(const score::Score& s)
{
    const Classes& c = Made();
    using namespace py::literals;
    const auto note = [&](const score::Note& n) {
        // Keywords tie each value to its field by name, whatever the order of fields in kClasses.
        // Both arms of the choice are made py::object because a tuple and None have different C++
        // types. An F sharp, step 3 and alter 1, arrives as (3, 1).
        return c.note("key"_a = n.key,
                      "spelled"_a = n.spelled ? py::object(py::make_tuple(n.spelled->step, n.spelled->alter))
                                              : py::object(py::none()),
                      "velocity"_a = n.velocity, "tie_to_next"_a = n.tieToNext, "accent"_a = n.accent);
    };
    const auto event = [&](const score::Event& e) {
        // The tuplet alone is built by position here, so actual, normal, start and stop must stay
        // in the order in which kClasses declares them. Were the first two swapped there, 3 in 2
        // would become 2 in 3 without an error, both being integers.
        return c.event("onset"_a = FractionOf(e.onset), "duration"_a = FractionOf(e.duration),
                       "notes"_a = ListOf(e.notes, note), "staff"_a = e.staff,
                       "tuplet"_a = e.tuplet ? c.tuplet(e.tuplet->actual, e.tuplet->normal, e.tuplet->start,
                                                        e.tuplet->stop)
                                             : py::object(py::none()),
                       "grace_value"_a = FractionOf(e.graceValue));
    };
    const auto part = [&](const score::Part& p) {
        return c.part(
            "name"_a = p.name, "program"_a = p.program, "channel"_a = p.channel, "staves"_a = p.staves,
            "voices"_a = ListOf(p.voices, [&](const score::Voice& v) { return c.voice(ListOf(v.events, event)); }),
            "dynamics"_a = ListOf(p.dynamics, [&](const score::Dynamic& d) {
                // By position, like the voice, tempo, meter and key calls nearby: reordering the
                // fields of those dataclasses means reordering these arguments too.
                return c.dynamic(FractionOf(d.at), d.staff, d.mark);
            }));
    };
    return c.score(
        "title"_a = s.title, "composer"_a = s.composer, "pickup"_a = FractionOf(s.pickup),
        "tempi"_a = ListOf(s.tempi, [&](const score::Tempo& t) { return c.tempo(FractionOf(t.at), t.quartersPerMinute); }),
        "meters"_a = ListOf(s.meters,
                            [&](const score::MeterChange& m) {
                                return c.meter(FractionOf(m.at), m.signature.beats, m.signature.unit);
                            }),
        "keys"_a = ListOf(s.keys, [&](const score::KeyChange& k) { return c.key(FractionOf(k.at), k.fifths, k.minor); }),
        "parts"_a = ListOf(s.parts, part), "end"_a = FractionOf(s.end));
}

// Reads by attribute name without testing the classes, so any object with the right attributes
// will do. Dataclasses do not enforce their annotations; a wrong type comes to light in the casts,
// which throw. Ranges are not examined here: the callers in this file hand the result to
// score::Check before using it. The model shares nothing with the Python objects, so it can be
// used while the GIL is let go.
score::Score FromPython(const py::handle& s)
{
    const auto note = [](const py::handle& n) {
        score::Note out;
        out.key = n.attr("key").cast<int32_t>();
        // None leaves the spelling empty; anything else must convert to a pair. For key 61, (0, 1)
        // says C sharp and (1, -1) says D flat.
        if (const py::object spelled = n.attr("spelled"); !spelled.is_none()) {
            const auto [step, alter] = spelled.cast<std::pair<int32_t, int32_t>>();
            out.spelled = score::Spelled{step, alter};
        }
        out.velocity = n.attr("velocity").cast<int32_t>();
        out.tieToNext = n.attr("tie_to_next").cast<bool>();
        out.accent = n.attr("accent").cast<bool>();
        return out;
    };
    const auto event = [&](const py::handle& e) {
        score::Event out;
        out.onset = FromFraction(e.attr("onset"));
        out.duration = FromFraction(e.attr("duration"));
        out.notes = VectorOf<score::Note>(e.attr("notes"), note);
        out.staff = e.attr("staff").cast<int32_t>();
        // None leaves the optional empty, so an event outside a tuplet carries no ratio at all,
        // rather than one of 1 in 1.
        if (const py::object t = e.attr("tuplet"); !t.is_none())
            out.tuplet = score::Tuplet{t.attr("actual").cast<int32_t>(), t.attr("normal").cast<int32_t>(),
                                       t.attr("start").cast<bool>(), t.attr("stop").cast<bool>()};
        // Read for each event, not just for grace notes: the attribute must be there and be
        // something Fraction accepts, such as the default 0.
        out.graceValue = FromFraction(e.attr("grace_value"));
        return out;
    };
    const auto part = [&](const py::handle& p) {
        score::Part out;
        out.name = p.attr("name").cast<std::string>();
        out.program = p.attr("program").cast<int32_t>();
        out.channel = p.attr("channel").cast<int32_t>();
        out.staves = p.attr("staves").cast<int32_t>();
        out.voices = VectorOf<score::Voice>(p.attr("voices"), [&](const py::handle& v) {
            return score::Voice{VectorOf<score::Event>(v.attr("events"), event)};
        });
        out.dynamics = VectorOf<score::Dynamic>(p.attr("dynamics"), [](const py::handle& d) {
            return score::Dynamic{FromFraction(d.attr("at")), d.attr("staff").cast<int32_t>(),
                                  d.attr("mark").cast<std::string>()};
        });
        return out;
    };
    // Filled field by field in a local value: the first field that cannot be converted throws, and
    // no half-read score reaches the caller.
    score::Score out;
    out.title = s.attr("title").cast<std::string>();
    out.composer = s.attr("composer").cast<std::string>();
    out.pickup = FromFraction(s.attr("pickup"));
    out.tempi = VectorOf<score::Tempo>(s.attr("tempi"), [](const py::handle& t) {
        // Numbers written by hand need no special types: in Tempo(0, 90) the 0 goes through
        // Fraction and the 90 is converted to a double.
        return score::Tempo{FromFraction(t.attr("at")), t.attr("quarters_per_minute").cast<double>()};
    });
    out.meters = VectorOf<score::MeterChange>(s.attr("meters"), [](const py::handle& m) {
        // Beats and unit travel as two integers, not as a Fraction, which would reduce 6/8 to 3/4
        // and lose the meter.
        return score::MeterChange{FromFraction(m.attr("at")),
                                  theory::TimeSignature{m.attr("beats").cast<int32_t>(), m.attr("unit").cast<int32_t>()}};
    });
    out.keys = VectorOf<score::KeyChange>(s.attr("keys"), [](const py::handle& k) {
        return score::KeyChange{FromFraction(k.attr("at")), k.attr("fifths").cast<int32_t>(),
                                k.attr("minor").cast<bool>()};
    });
    out.parts = VectorOf<score::Part>(s.attr("parts"), part);
    // Taken as given, not worked out from the last event; code that edits events in Python has to
    // set end itself.
    out.end = FromFraction(s.attr("end"));
    return out;
}

// Call it with the GIL held. A result other than 0 means a warning filter has turned the warning
// into an exception, which Python has already recorded; it must be thrown on, or the function
// would return a value with an error pending.
void Warn(const std::string& message)
{
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2) != 0)
        throw py::error_already_set();
}

} // namespace

// The returned object counts as one more reference to the class. Before BindScores has run it is
// empty.
py::object ScoreClass() { return Made().score; }

// Settles the format, reads the file, then warns. A format given by the caller wins over the
// extension; the file name then serves for opening the file and for messages, not for choosing the
// reader.
score::Score ReadScore(const py::object& path, const std::optional<std::string>& format)
{
    const std::string name = FileName(path);
    const auto readers = formats::ScoreReaders();
    const formats::Format* f = format ? formats::FormatOfKey(*format) : formats::FormatOfName(name);
    // A known format is not enough: it must also be among those that read scores. The message
    // follows what the caller supplied, so a wrong format is answered with the possible keys and a
    // wrong file name with the possible extensions.
    if (!f || std::find(readers.begin(), readers.end(), f) == readers.end()) {
        if (format)
            throw py::value_error("format must be " + formats::KeysText(readers) + ", not " +
                                  py::repr(py::str(*format)).cast<std::string>() + ".");
        throw py::value_error("The file must be a " + formats::ExtensionsText(readers) +
                              " file (or give format), not " + platform::QuotedName(name) + ".");
    }
    std::string summary;
    // The lambda uses C++ values alone, the name having been taken out of the path object
    // beforehand. The file is opened inside it too, so opening and reading are treated alike.
    score::Score read = HeldWithoutGil([&] {
        formats::FileSource in(name);
        return f->readScore(in, &summary);
    });
    // Warning needs the GIL, so it waits until the read is over. Where warnings count as errors,
    // Warn throws here and the score just read is dropped.
    if (!summary.empty())
        Warn(platform::PrintableName(name) + ": " + summary);
    return read;
}


// The stricter way in, used by render and messages: the object must be a Score or of a subclass,
// and the model must pass score::Check. write_score and from_score call FromPython directly and so
// also take other objects with the same attributes.
score::Score ScoreOf(const py::handle& s)
{
    if (!py::isinstance(s, Made().score))
        throw py::type_error("A Score is needed, not " + py::type::of(s).attr("__qualname__").cast<std::string>() + ".");
    score::Score model = FromPython(s);
    score::Check(model);
    return model;
}

namespace {

// A score's lines as they sound together, as rsd play and render sound
// every part: transposed, at a tempo, repeated, with the lock held.
struct Sounding {
    // The defaults match those that render and messages declare to Python. Both fill the struct by
    // position, so the order transpose, tempo, repeats matters.
    int32_t transpose = 0, tempo = 100, repeats = 0;
    // To be called before Record, which uses the values as they stand.
    void Check() const
    {
        // Both bounds are allowed values. A transpose of 200 exceeds 127 and gives "transpose must
        // be from -127 to 127, not 200."
        const auto in = [](const char* what, int64_t value, int64_t lo, int64_t hi) {
            if (value < lo || value > hi)
                throw py::value_error(std::string(what) + " must be from " + std::to_string(lo) + " to " +
                                      std::to_string(hi) + ", not " + std::to_string(value) + ".");
        };
        in("transpose", transpose, -127, 127);
        in("tempo", tempo, 1, INT32_MAX);
        in("repeats", repeats, 0, INT32_MAX);
    }
    // The lines are made, played and destroyed inside Held, so the lock covers their whole life
    // and only the recording leaves. limit is passed on to bound the playback; each caller chooses
    // its own.
    TPlaybackRecording Record(const score::Score& s, platform::Nanos limit) const
    {
        return Held([&] {
            const std::unique_ptr<TMidiEnsemble> lines = Engine::Get().NewLines(s);
            // With repeats 0, Repeating is false and the count 0; with repeats 2, Repeating is
            // true and the count 2.
            lines->Repeating = repeats > 0;
            lines->RepeatCount = repeats;
            return RecordPlayback(*lines, transpose, tempo, 1, 127, limit);
        });
    }
};

} // namespace

// Has to run before the rest of this file is used, because it fills the slots that Made() hands
// out. It creates the classes first, then hangs render and messages on the finished Score class,
// then adds the module's functions and the two Phrase methods.
void BindScores(py::module_& m, PhraseClass& phrase)
{
    // The namespace the class text runs in. Its __name__ becomes the __module__ of the classes,
    // which is where pickle looks for them.
    py::dict names;
    names["__name__"] = "rangeserialism";
    // The class statements and imports in the text rely on Python's built-in functions, and this
    // dictionary starts out empty.
    names["__builtins__"] = py::module_::import("builtins");
    py::exec(kClasses, names);
    Classes& c = Made();
    // The same class object that the text imports, since Python loads a module once. Times made by
    // FractionOf therefore have the same type as the dataclasses' default values.
    c.fraction = py::module_::import("fractions").attr("Fraction");
    // Pairs each name with the address of its slot, so one loop fills both the slots and the
    // module. A name that the class text does not define raises an error here, during binding,
    // rather than at first use.
    for (const auto& [name, slot] :
         std::initializer_list<std::pair<const char*, py::object*>>{{"Note", &c.note},
                                                                    {"Tuplet", &c.tuplet},
                                                                    {"Event", &c.event},
                                                                    {"Voice", &c.voice},
                                                                    {"Dynamic", &c.dynamic},
                                                                    {"Part", &c.part},
                                                                    {"Tempo", &c.tempo},
                                                                    {"Meter", &c.meter},
                                                                    {"Key", &c.key},
                                                                    {"Score", &c.score}}) {
        *slot = names[name];
        m.attr(name) = *slot;
    }

    // Sounds, as rsd play and render sound every part of a score together.
    const py::object scoreClass = c.score;
    // A built-in function set on a class is not bound to the instance by itself; is_method makes
    // score.render(...) pass the score as self.
    scoreClass.attr("render") = py::cpp_function(
        [](const py::object& self, const py::object& path, int32_t transpose, int32_t tempo, int32_t repeats,
           const py::object& soundfont) {
            // The score is copied into a C++ model before anything is played, so changes made to
            // the Python object meanwhile have no effect on the sound.
            const score::Score s = ScoreOf(self);
            const Sounding sounding{transpose, tempo, repeats};
            sounding.Check();
            // The recording is passed as a function, which leaves the moment of making it to
            // RenderPlayback. The length limit used is the longest render the synthesizer side
            // allows.
            return RenderPlayback(path, soundfont, [&] { return sounding.Record(s, devices::kLongestRender); });
        },
        py::name("render"), py::is_method(scoreClass), py::arg("path") = py::none(), py::kw_only(),
        py::arg("transpose") = 0, py::arg("tempo") = 100, py::arg("repeats") = 0,
        py::arg("soundfont") = devices::kDefaultSoundfont,
        R"(Every part and voice of the score as they sound together (each chord's notes on lines of their
own, each part on its channel with its program), through the built-in synthesizer, as rsd render
renders a score: a WAV file written to path, or its bytes returned without one. transpose, tempo
and repeats as Phrase.render takes them. ValueError for a score that is not whole or a playback
longer than a WAV file holds, OSError for a soundfont that cannot be read; Ctrl-C stops it.)");
    scoreClass.attr("messages") = py::cpp_function(
        [](const py::object& self, int32_t transpose, int32_t tempo, int32_t repeats) {
            // The same steps in the same order as render: copy and check the score, check the
            // settings, then record.
            const score::Score s = ScoreOf(self);
            const Sounding sounding{transpose, tempo, repeats};
            sounding.Check();
            // The 24 hours limit the time played, not the time waited, as the playback runs on a
            // virtual clock.
            return MessagesOf(sounding.Record(s, std::chrono::hours(24)));
        },
        py::name("messages"), py::is_method(scoreClass), py::kw_only(), py::arg("transpose") = 0,
        py::arg("tempo") = 100, py::arg("repeats") = 0,
        R"(What the playback of every part together sends, worked out at once on a virtual clock: each MIDI
message as (seconds from the start, bytes), in the order sent, each line's program change first.)");

    m.def(
        "read_score",
        [](const py::object& path, const std::optional<std::string>& format) {
            // The Python objects are built after the whole file has been read, so a failed read
            // leaves none behind.
            return ToPython(ReadScore(path, format));
        },
        py::arg("path"), py::kw_only(), py::arg("format") = py::none(),
        R"(The score a file holds, every part of it, as a Score: MusicXML (.musicxml, .xml; .mxl
compressed) or a Standard MIDI File (.mid, .midi), by the name's extension or format. What the
reader changed or could not keep is said in a UserWarning. OSError when the file cannot be read,
FileFormatError when it holds no such score.)");

    m.def(
        "write_score",
        [](const py::object& s, const py::object& path, const std::optional<std::string>& format,
           const std::string& spelling) -> py::object {
            // Without a path the name stays empty, and that is what later selects bytes as the
            // result instead of a file.
            const std::string name = path.is_none() ? std::string() : FileName(path);
            const auto writers = formats::ScoreWriters();
            const formats::Format* f = format ? formats::FormatOfKey(*format) : formats::FormatOfName(name);
            if (!f || std::find(writers.begin(), writers.end(), f) == writers.end()) {
                // With no path there is no file name to complain about, so the message speaks of
                // format, showing None when that was not given either.
                if (format || path.is_none())
                    throw py::value_error("format must be " + formats::KeysText(writers) + ", not " +
                                          (format ? py::repr(py::str(*format)).cast<std::string>() : "None") + ".");
                throw py::value_error("The file must be a " + formats::ExtensionsText(writers) +
                                      " file (or give format), not " + platform::QuotedName(name) + ".");
            }
            // Format and spelling are settled before the score is converted or a file is opened,
            // so a wrong argument cannot disturb an existing file.
            formats::ScoreWriteOptions options;
            if (spelling == "sharps")
                options.spelling = formats::SpellingRule::Sharps;
            else if (spelling == "flats")
                options.spelling = formats::SpellingRule::Flats;
            else if (spelling == "auto")
                options.spelling = formats::SpellingRule::ByDirection;
            else
                throw py::value_error("spelling must be \"sharps\", \"flats\" or \"auto\", not " +
                                      py::repr(py::str(spelling)).cast<std::string>() + ".");
            // Conversion and check need the Python objects and happen under the GIL; the writing
            // below works on the C++ model alone.
            const score::Score model = FromPython(s);
            score::Check(model);
            if (name.empty()) {
                formats::StringSink out;
                {
                    // The inner block ends before py::bytes is made, because creating a Python
                    // object needs the GIL back.
                    const py::gil_scoped_release released;
                    f->writeScore(model, options, out);
                }
                return py::bytes(out.bytes);
            }
            {
                const py::gil_scoped_release released;
                formats::FileSink out(name);
                f->writeScore(model, options, out);
                // Commit comes last: if writeScore throws, it is skipped, and the file at path is
                // not replaced by a partial one.
                out.Commit();
            }
            return py::none();
        },
        py::arg("score"), py::arg("path") = py::none(), py::kw_only(), py::arg("format") = py::none(),
        py::arg("spelling") = "sharps",
        R"(Writes a Score, every part of it, as a musician writes it: MusicXML 4.0 (.musicxml), LilyPond
(.ly) or a Standard MIDI File of format 1 (.mid), by the name's extension or format; to path, or
its bytes returned without one. Notes the score did not spell are spelled with "sharps", "flats"
or "auto" (sharps up, flats down) outside the key. The file is replaced only once whole.
ValueError for a score that is not whole, naming the first fault; OSError when it cannot be
written.)");

    phrase.def(
        "score",
        [](const PhraseObject& self, const std::optional<double>& bpm, const std::optional<std::string>& timeSignature) {
            score::QuantizeOptions options;
            if (bpm) {
                // Written as a negated range so that NaN is refused too: both comparisons with NaN
                // are false, and the negation makes the test true.
                if (!(*bpm >= 1 && *bpm <= 1000))
                    throw py::value_error("bpm must be from 1 to 1000, not " + py::repr(py::float_(*bpm)).cast<std::string>() +
                                          ".");
                // Milliseconds to a quarter note: 120 a minute gives 500, and the limits 1 and
                // 1000 give 60000 and 60. Without bpm the option keeps its default.
                options.beat = 60000.0 / *bpm;
            }
            if (timeSignature)
                options.signature = theory::ParseTimeSignature(*timeSignature);
            score::QuantizeReport report;
            // Held covers the reading of the phrase; the result is a separate score, so ToPython
            // can work on it afterwards.
            const score::Score made = Held([&] { return phrase::ScoreOfPhrase(*self.m, options, &report); });
            return ToPython(made);
        },
        py::kw_only(), py::arg("bpm") = py::none(), py::arg("time_signature") = py::none(),
        R"(The phrase as a Score of one part and one voice: its notes as they sound, written on the grid a
musician would write them on, at `bpm` quarter notes a minute (by default a beat the durations
suggest) in `time_signature` ("3/4"; 4/4 by default).)");

    phrase.def_static(
        "from_score",
        [](const py::object& s, int32_t part, int32_t voice, const std::string& chord) {
            // Tested first, so the choice between the two chord rules below can treat whatever is
            // not "lowest" as "highest".
            if (chord != "highest" && chord != "lowest")
                throw py::value_error("chord must be \"highest\" or \"lowest\", not " +
                                      py::repr(py::str(chord)).cast<std::string>() + ".");
            const score::Score model = FromPython(s);
            score::Check(model);
            const auto line = score::LineOf(model, part, voice,
                                            chord == "lowest" ? score::ChordRule::Lowest : score::ChordRule::Highest);
            // The new phrase belongs to the unique_ptr until it is returned, so it is freed if
            // TakeLine throws.
            auto self = std::make_unique<PhraseObject>();
            Held([&] { phrase::TakeLine(*self->m, line); });
            return self;
        },
        py::arg("score"), py::kw_only(), py::arg("part") = 0, py::arg("voice") = 0, py::arg("chord") = "highest",
        R"(One voice of a Score as a phrase: its notes and rests in milliseconds through the score's
tempo map, tied notes as one, of a chord its highest note (chord="lowest": the lowest). `part` and
`voice` count from 0. ValueError for a score that is not whole (naming the first fault) or a part
or voice it lacks.)");
}

} // namespace python
