#pragma once

// Running library code that may wait without the GIL.
//
// Not through pybind11::gil_scoped_release: when the interpreter ends while
// a daemon thread waits in the library, taking the GIL back ends that thread
// by a forced unwind, which the destructor of a scoped release (noexcept)
// would turn into std::terminate of the whole process. Here the unwind
// passes through frames that let it.

#include <pybind11/pybind11.h>

namespace LxPython
{

// Runs aWork with the GIL released when the calling thread holds it (a
// destructor runs wherever the last reference went), as it is otherwise.
template <typename TWork> void WithoutGil(TWork&& aWork)
{
    if (PyGILState_Check() == 0)
    {
        aWork();
        return;
    }
    PyThreadState* lThread = PyEval_SaveThread();
    try
    {
        aWork();
    }
    catch (...)
    {
        PyEval_RestoreThread(lThread);
        throw;
    }
    PyEval_RestoreThread(lThread);
}

} // namespace LxPython
