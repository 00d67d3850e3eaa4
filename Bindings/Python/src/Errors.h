#pragma once

// The lxapputils.Error hierarchy: one subclass per result code
// (lxapputils.NotFoundError for NOT_FOUND, ...), each carrying the code, its
// name and the library's description. Everything here is called holding the
// GIL: compute the LxResult with the GIL released, then check it.

#include <LxSdk/LxResult.h>

#include <pybind11/pybind11.h>

namespace LxPython
{

// Creates the exception classes and lxapputils.Result in aModule.
void BindErrors(pybind11::module_& aModule);

// Raises the exception of aResult's code (lxapputils.Error for a code
// without a class of its own) as a pybind11::error_already_set. aContext,
// when given, leads the message ("Width: ..."). Never called with OK.
[[noreturn]] void ThrowResult(const LxResult& aResult, const char* aContext = nullptr);

// Raises aResult as the module's exception class aClassName (a subclass
// whose reason is finer than the code: PoolExhaustedError).
[[noreturn]] void ThrowError(const char* aClassName, const LxResult& aResult, const char* aContext = nullptr);

// Raises for a failed aResult, returns for OK.
inline void Check(const LxResult& aResult, const char* aContext = nullptr)
{
    if (aResult.IsFailure())
    {
        ThrowResult(aResult, aContext);
    }
}

// The exception class of aCode (lxapputils.Error when it has none of its own).
pybind11::object ErrorClass(uint32_t aCode);

// aResult as an lxapputils.Result (code, name, description, ok).
pybind11::object ResultObject(const LxResult& aResult);

// For a Python callback that raised on one of the library's threads, inside
// the catch of its pybind11::error_already_set: logs the exception with its
// traceback to the "lxapputils" logger (on the sys.unraisablehook when
// logging fails too) and clears it, so that the calling thread goes on.
// aWhere names the callback ("DisplayThread.on_buffer_display").
void ReportCallbackError(pybind11::error_already_set& aError, const char* aWhere);

} // namespace LxPython
