#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>

namespace LxAppUtilsLib
{
// Whether MP4 recording (LxMp4Writer) and H.264 decoding (LxH264Decoder) can
// be used on this system: true when the media backend (libLxMediaFFmpeg,
// installed in the same folder as this library) loads and finds FFmpeg's
// H.264 encoder, H.264 decoder and MP4 multiplexer. The backend is looked for
// in that folder only, never through the environment or a configuration file.
// Tested once per process and cached; a failed test is logged as a warning.
// The test leaves nothing started. Any thread.
LXAPPUTILS_EXPORT bool IsMediaFoundationAvailable();
} // namespace LxAppUtilsLib
