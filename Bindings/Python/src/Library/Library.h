#pragma once

#include <pybind11/pybind11.h>

namespace LxPython
{

// The classes of the application utilities library: display thread,
// acquisition state manager, stream information, analysis, pixel
// conversions, image files, configuration files, recording and decoding,
// camera groups, the rate stabilizer and the hexadecimal dump.
void BindLibrary(pybind11::module_& aModule);

// One part each, in the order BindLibrary adds them.
void BindImageTools(pybind11::module_& aModule);
void BindConfiguration(pybind11::module_& aModule);
void BindAnalysis(pybind11::module_& aModule);
void BindMp4Writer(pybind11::module_& aModule);
void BindH264Decoder(pybind11::module_& aModule);
void BindAcquisition(pybind11::module_& aModule);
void BindDisplayThread(pybind11::module_& aModule);
void BindCameraGroup(pybind11::module_& aModule);
void BindUtilities(pybind11::module_& aModule);

} // namespace LxPython
