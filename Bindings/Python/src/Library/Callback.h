#pragma once

#include "Errors.h"

#include <pybind11/pybind11.h>

#include <exception>
#include <utility>

namespace LxPython
{

// Calls aCallable(aArguments...) on one of the library's threads, holding
// the GIL. An exception it raises (or a value that cannot be converted for
// the call) is logged with its traceback (ReportCallbackError) and goes no
// further: the calling thread goes on. aWhere names the callback.
template <typename... Arguments>
void CallPython(const char* aWhere, const pybind11::handle& aCallable, Arguments&&... aArguments)
{
    try
    {
        aCallable(std::forward<Arguments>(aArguments)...);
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
}

} // namespace LxPython
