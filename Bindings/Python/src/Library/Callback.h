#pragma once

#include "Errors.h"

#include <pybind11/pybind11.h>

#include <exception>
#include <utility>

namespace LxPython
{

// Lets go of a reference on one of the library's threads, holding the GIL.
// When it is the last one, the object is released on Python's main thread
// instead (a pending call): its deallocation may stop the very thread that
// calls (a display thread, a stream's thread), which that thread cannot do.
// True when it was the last one.
bool ReleaseFromLibraryThread(pybind11::object aObject);

// Calls aCallable(aArguments...) on one of the library's threads, holding
// the GIL. An exception it raises (or a value that cannot be converted for
// the call) is logged with its traceback (ReportCallbackError) and goes no
// further: the calling thread goes on. aWhere names the callback. The
// caller lets go of the callable with ReleaseFromLibraryThread: the program
// may have dropped every other reference to it meanwhile. False when the
// call raised.
template <typename... Arguments>
bool CallPython(const char* aWhere, const pybind11::handle& aCallable, Arguments&&... aArguments)
{
    try
    {
        aCallable(std::forward<Arguments>(aArguments)...);
        return true;
    }
    catch (pybind11::error_already_set& lError)
    {
        ReportCallbackError(lError, aWhere);
    }
    catch (const std::exception& lError)
    {
        PyErr_SetString(PyExc_RuntimeError, lError.what());
        pybind11::error_already_set lPythonError;
        ReportCallbackError(lPythonError, aWhere);
    }
    return false;
}

} // namespace LxPython
