#include "python/Convert.h"

#include "phrase/Random.h"

#include <stdexcept>

namespace python {

std::string FileName(const py::handle& path)
{
    py::object name = py::module_::import("os").attr("fspath")(path); // TypeError for what names no file
    if (py::isinstance<py::str>(name))
        name = py::module_::import("os").attr("fsencode")(name);
    return name.cast<std::string>();
}

theory::Labels LabelsOf(const std::string& labels)
{
    if (labels == "given")
        return theory::Labels::Given;
    if (labels == "c")
        return theory::Labels::FromC;
    throw std::invalid_argument("labels must be \"given\" (P0 is the row as given) or \"c\" (P0 begins on C), not \"" +
                                labels + "\".");
}

void SeedIfGiven(const py::object& seed)
{
    if (seed.is_none())
        return;
    // Any 64-bit seed, as rsd's --seed takes it.
    const py::int_ largest(py::module_::import("builtins").attr("int")("ffffffffffffffff", 16));
    if (!py::isinstance<py::int_>(seed) || py::isinstance<py::bool_>(seed) || seed < py::int_(0) || seed > largest)
        throw py::value_error("seed must be a whole number from 0 to 18446744073709551615, not " +
                              py::repr(seed).cast<std::string>() + ".");
    const auto value = seed.cast<uint64_t>();
    Held([&] { SeedRandom(value); });
}

py::str TextOf(const std::string& bytes)
{
    auto text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
    if (!text)
        throw py::error_already_set();
    return text;
}

std::string BytesOf(const py::str& text)
{
    const auto encoded = py::reinterpret_steal<py::bytes>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    if (!encoded)
        throw py::error_already_set();
    return encoded.cast<std::string>();
}

} // namespace python
