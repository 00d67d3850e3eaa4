#pragma once

#include <LxSdk/LxPixelType.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <vector>

namespace LxGstLib
{

// How one camera pixel format travels in a pipeline.
struct Format
{
    LxPixelType mPixelType;
    const char* mMediaType; // "video/x-raw", "video/x-bayer"
    const char* mFormat;    // the caps' format field
    // The raw video format, GST_VIDEO_FORMAT_UNKNOWN for Bayer mosaics.
    GstVideoFormat mVideoFormat;
    // False where the camera's bits must move first: deeper monos travel as
    // GRAY16_LE with their values in the top bits, as the converter writes
    // Mono16.
    bool mZeroCopy;
};

// The H.264 payload's caps: one access unit a buffer, Annex B byte stream.
inline constexpr const char* kH264MediaType = "video/x-h264";

// Every camera pixel format the element can send, in the order of
// preference for each caps format (Mono16 before the formats that need
// their values shifted).
const std::vector<Format>& Formats();
// The entry of a pixel format, null for one that cannot travel.
const Format* FindFormat(LxPixelType aPixelType);
// Whether aFormat is what a caps structure of aMediaType and aFormatName asks.
bool Matches(const Format& aFormat, const char* aMediaType, const char* aFormatName);

// Every caps the element can produce, for its pad template.
GstCaps* TemplateCaps();

} // namespace LxGstLib
