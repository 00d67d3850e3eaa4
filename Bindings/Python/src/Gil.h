#pragma once

// Running library code that may wait without the GIL, from a thread that may
// or may not hold it (a destructor runs where the last reference went).

#include <pybind11/pybind11.h>

namespace LxPython
{

template <typename TWork> void WithoutGil(TWork&& aWork)
{
    if (PyGILState_Check() != 0)
    {
        pybind11::gil_scoped_release lRelease;
        aWork();
    }
    else
    {
        aWork();
    }
}

} // namespace LxPython
