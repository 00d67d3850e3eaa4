/*
 * Fills the Python module by calling each part's bind function in a fixed order, and finishes with
 * the registration of ExitStops.
 */
#include "Library/Library.h"

#include "Library/ExitStop.h"

namespace LxPython
{

void BindLibrary(pybind11::module_& aModule)
{
    BindImageTools(aModule);
    BindConfiguration(aModule);
    BindAnalysis(aModule);
    BindMp4Writer(aModule);
    BindH264Decoder(aModule);
    BindAcquisition(aModule);
    BindDisplayThread(aModule);
    BindCameraGroup(aModule);
    BindUtilities(aModule);
    ExitStops::RegisterAtExit();
}

} // namespace LxPython
