/*
 * Keeps one stop function per object key in a process-wide map; Python's atexit runs them under
 * the map's mutex and then empties it, so a stop must not call Add or Remove itself.
 */
#include "Library/ExitStop.h"

#include <pybind11/pybind11.h>

namespace LxPython
{

namespace py = pybind11;

ExitStops& ExitStops::Get()
{
    static ExitStops sStops;
    return sStops;
}

void ExitStops::Add(const void* aKey, std::function<void()> aStop)
{
    std::lock_guard lLock(mMutex);
    mStops[aKey] = std::move(aStop);
}

void ExitStops::Remove(const void* aKey)
{
    std::lock_guard lLock(mMutex);
    mStops.erase(aKey);
}

void ExitStops::RegisterAtExit()
{
    py::module_::import("atexit").attr("register")(py::cpp_function(
        []
        {
            // A thread being stopped may need the GIL to finish its callback; waiting for it with
            // the GIL held would deadlock.
            py::gil_scoped_release lRelease;
            ExitStops& lStops = Get();
            std::lock_guard lLock(lStops.mMutex);
            for (const auto& [lKey, lStop] : lStops.mStops)
            {
                lStop();
            }
            lStops.mStops.clear();
        }));
}

} // namespace LxPython
