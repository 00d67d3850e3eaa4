#include "Library/Callback.h"

namespace LxPython
{

namespace py = pybind11;

bool ReleaseFromLibraryThread(py::object aObject)
{
    if (!aObject || aObject.ref_count() > 1)
    {
        return false; // another reference remains: dropping this one frees nothing
    }
    PyObject* lObject = aObject.release().ptr();
    const auto lDrop = [](void* aPending) -> int
    {
        Py_DECREF(static_cast<PyObject*>(aPending));
        return 0;
    };
    // When Python's queue of pending calls is full, the object is kept
    // rather than destroyed where it cannot be.
    (void)Py_AddPendingCall(lDrop, lObject);
    return true;
}

} // namespace LxPython
