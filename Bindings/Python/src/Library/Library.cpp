#include "Library/Library.h"

namespace LxPython
{

void BindLibrary(pybind11::module_& aModule)
{
    BindImageTools(aModule);
    BindConfiguration(aModule);
    BindAnalysis(aModule);
    BindMedia(aModule);
    BindAcquisition(aModule);
    BindDisplayThread(aModule);
}

} // namespace LxPython
