#pragma once

// FFmpeg's C headers, included the one way the backend uses them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace LxMediaFFmpeg
{

// The unit of every time the backend is given: 100 ns.
inline constexpr AVRational kTimeBase = {1, 10000000};

// The name of the encoder the backend uses for H.264.
inline constexpr const char* kEncoderName = "libx264";

} // namespace LxMediaFFmpeg
