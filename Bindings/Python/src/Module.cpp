// The extension module lxapputils._lxapputils; the package lxapputils
// re-exports it. Each room registers its classes with a Bind function.

#include "Device.h"
#include "Errors.h"
#include "Features.h"
#include "Frame.h"
#include "Library/Library.h"
#include "Stream.h"

#include <pybind11/pybind11.h>

PYBIND11_MODULE(_lxapputils, aModule)
{
    aModule.doc() = "The LxAppUtils library: cameras, streams and frames as NumPy arrays.";
    aModule.attr("__version__") = LXPY_VERSION;
    LxPython::BindErrors(aModule);
    LxPython::BindFeatures(aModule);
    LxPython::BindFrame(aModule);
    LxPython::BindDevices(aModule);
    LxPython::BindStream(aModule);
    LxPython::BindLibrary(aModule);
}
