#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>

namespace LxAppUtilsLib
{
// Whether the media backend that MP4 writing and H.264 decoding need can be
// used on this system. Tested once per process; any thread.
LXAPPUTILS_EXPORT bool IsMediaFoundationAvailable();
} // namespace LxAppUtilsLib
