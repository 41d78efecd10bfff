#pragma once
// The C++ side of the module's objects, shared by the files that bind them.

#include "python/Engine.h"
#include "phrase/PlaybackRecording.h"
#include "score/Score.h"
#include "theory/Rows.h"
#include "theory/SetClasses.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace python {

namespace py = pybind11;

// rangeserialism.Phrase: a component of its own, used under the engine's
// lock, with what the MIDI file it came from said (written back when it is
// saved as one, as rsd transform carries it).
struct PhraseObject {
    std::unique_ptr<TMidiArray> m;
    TMidiFileMeta meta;

    PhraseObject();
    ~PhraseObject();
    PhraseObject(const PhraseObject&) = delete;
    PhraseObject& operator=(const PhraseObject&) = delete;
};

// The phrase's three arrays made these, exactly, one slot per value;
// ValueError for lists of different lengths, or empty ones. With the lock
// held.
void SetNotes(TMidiArray& m, const std::vector<int32_t>& pitches, const std::vector<int32_t>& durations,
              const std::vector<int32_t>& velocities);
// One phrase's notes, channel, program and name into another, with the
// lock held.
void CopyPhrase(const TMidiArray& from, TMidiArray& to);

// rangeserialism.Row.
struct RowObject {
    theory::PitchClassRow classes{};
};

using PhraseClass = py::class_<PhraseObject>;

// A recorded playback rendered through the built-in synthesizer, as
// Phrase.render() renders one: to the .wav file `path`, or its bytes
// returned for None. `record` runs once the path and soundfont are checked.
py::object RenderPlayback(const py::object& path, const py::object& soundfont,
                          const std::function<TPlaybackRecording()>& record);
// Its messages as (seconds, bytes).
py::list MessagesOf(const TPlaybackRecording& played);

// rangeserialism.Score, once BindScores has made it, and a score::Score
// made of one (checked whole: ValueError naming the first fault).
py::object ScoreClass();
score::Score ScoreOf(const py::handle& s);
// The score a file holds, as read_score reads it: by the name's extension
// or `format`, what the reader changed said in a UserWarning. ValueError
// for a file of no kind that holds a score, OSError when it cannot be read.
score::Score ReadScore(const py::object& path, const std::optional<std::string>& format = std::nullopt);

// A row of anything Row() takes: text, integers, a Phrase or a Row.
// ValueError (the component's sentence) for what is no row, TypeError for
// what cannot be one.
RowObject RowFrom(const py::object& given);

// rangeserialism.SetClass of a class of the table (Sets.cpp).
py::object SetClassOf(const theory::SetClass& setClass);
// A set as set_class() takes it: pitch classes (a list, or text), a class's
// name, or a SetClass; and the class of one, as the search's filters take
// it. ValueError, or TypeError, for anything else.
theory::PitchClassSet SetOf(const py::handle& set);
const theory::SetClass& ClassOfGiven(const py::handle& given);

// Each file binds its part of the module; Module.cpp calls them in order.
// The Phrase class comes first, so that the signatures of those after it
// name it; they add its methods of their parts.
void BindErrors(py::module_& m);
PhraseClass BindPhrases(py::module_& m);
void BindSets(py::module_& m);
void BindRows(py::module_& m);
void BindSearch(py::module_& m);
void BindScores(py::module_& m, PhraseClass& phrase);
void BindFind(py::module_& m);
void BindPlaying(py::module_& m, PhraseClass& phrase);

} // namespace python
