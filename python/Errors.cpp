// The component's errors as Python's own kinds, each carrying the
// component's sentence.

#include "python/Objects.h"

#include "formats/PhraseData.h"
#include "platform/Component.h"
#include "platform/FileIO.h"

namespace python {

void BindErrors(py::module_& m)
{
    // Both an OSError (something went wrong with a file) and a ValueError
    // (what it holds is not what its format requires), as io's
    // UnsupportedOperation is both.
    const py::tuple bases = py::make_tuple(py::handle(PyExc_OSError), py::handle(PyExc_ValueError));
    static PyObject* const formatError = PyErr_NewExceptionWithDoc(
        "rangeserialism.FileFormatError",
        "A file was read but does not hold what its format requires; the message names the file and the problem. "
        "An OSError and a ValueError.",
        bases.ptr(), nullptr);
    if (formatError == nullptr)
        throw py::error_already_set();
    m.add_object("FileFormatError", py::handle(formatError));

    // std::invalid_argument (a bad row, a bad label, a value out of its
    // range) is pybind11's ValueError already.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised)
                std::rethrow_exception(raised);
        } catch (const platform::EFileFormatError& e) {
            PyErr_SetString(formatError, e.what());
        } catch (const platform::EInOutError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const platform::EZeroDivide& e) {
            PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        } catch (const formats::EPhraseTooLong& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        } catch (const platform::EConvertError& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        }
    });
}

} // namespace python
