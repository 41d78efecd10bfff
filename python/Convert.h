#pragma once
// What the binding's parts share: the engine's lock around a call, file
// names as the system's bytes, and the words the module takes for the
// component's choices.

#include "python/Engine.h"
#include "theory/PitchNames.h"
#include "theory/Rows.h"

#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <utility>

namespace python {

namespace py = pybind11;

// Runs f with the engine's lock held, the GIL too (a short call).
template <typename F>
decltype(auto) Held(F&& f)
{
    const auto lock = Engine::Get().Hold();
    return std::forward<F>(f)();
}

// Runs f with the engine's lock held and the GIL let go (a long call: a
// file, a rendering), taken in the order Engine.h says. f touches no
// Python object.
template <typename F>
decltype(auto) HeldWithoutGil(F&& f)
{
    const py::gil_scoped_release released;
    const auto lock = Engine::Get().Hold();
    return std::forward<F>(f)();
}

// A file's name as the system's bytes: bytes as they are, a str encoded as
// os.fsencode encodes it (so a name os.listdir gave names the same file,
// whatever bytes it holds), or any os.PathLike. Raises TypeError for
// anything else.
std::string FileName(const py::handle& path);

// "given" or "c", as rsd's --labels; ValueError for any other.
theory::Labels LabelsOf(const std::string& labels);
// Sharps, or flats where asked.
inline theory::Spelling SpellingOf(bool flats) { return flats ? theory::Spelling::Flats : theory::Spelling::Sharps; }

// Integers as a Python list.
inline py::list Numbers(std::span<const int32_t> numbers)
{
    py::list list;
    for (const int32_t n : numbers)
        list.append(n);
    return list;
}

// Seeds the process's random source, where a seed is given.
void SeedIfGiven(const py::object& seed);

// Text the component holds as bytes (a name from a file) as a str that
// gives the same bytes back (undecodable bytes as surrogates), and back.
py::str TextOf(const std::string& bytes);
std::string BytesOf(const py::str& text);

} // namespace python
