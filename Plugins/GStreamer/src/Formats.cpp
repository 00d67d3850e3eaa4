/*
 * Maps camera pixel formats to GStreamer caps through one constant table. FindFormat and Matches
 * look entries up or compare them, and TemplateCaps turns the same table into the caps of the pad
 * template, so a new row reaches all of them. The table is built on first use and never changes,
 * which keeps pointers to its entries valid.
 */
#include "Formats.h"

#include <cstring>

namespace LxGstLib
{

const std::vector<Format>& Formats()
{
    // The order matters where a pixel type or a caps format repeats. LxPixelBGRa8 is listed as
    // BGRx and then as BGRA, so FindFormat answers BGRx for it; swapping the rows would change
    // that answer.
    static const std::vector<Format> kFormats = {
        {LxPixelMono8, "video/x-raw", "GRAY8", GST_VIDEO_FORMAT_GRAY8, true},
        {LxPixelMono16, "video/x-raw", "GRAY16_LE", GST_VIDEO_FORMAT_GRAY16_LE, true},
        {LxPixelMono14, "video/x-raw", "GRAY16_LE", GST_VIDEO_FORMAT_GRAY16_LE, false},
        {LxPixelMono12, "video/x-raw", "GRAY16_LE", GST_VIDEO_FORMAT_GRAY16_LE, false},
        {LxPixelMono10, "video/x-raw", "GRAY16_LE", GST_VIDEO_FORMAT_GRAY16_LE, false},
        {LxPixelRGB8, "video/x-raw", "RGB", GST_VIDEO_FORMAT_RGB, true},
        {LxPixelBGR8, "video/x-raw", "BGR", GST_VIDEO_FORMAT_BGR, true},
        {LxPixelBGRa8, "video/x-raw", "BGRx", GST_VIDEO_FORMAT_BGRx, true},
        {LxPixelBGRa8, "video/x-raw", "BGRA", GST_VIDEO_FORMAT_BGRA, true},
        {LxPixelRGBa8, "video/x-raw", "RGBx", GST_VIDEO_FORMAT_RGBx, true},
        {LxPixelRGBa8, "video/x-raw", "RGBA", GST_VIDEO_FORMAT_RGBA, true},
        {LxPixelYUV422_8, "video/x-raw", "YUY2", GST_VIDEO_FORMAT_YUY2, true},
        {LxPixelYCbCr422_8, "video/x-raw", "YUY2", GST_VIDEO_FORMAT_YUY2, true},
        {LxPixelYUV422_8_UYVY, "video/x-raw", "UYVY", GST_VIDEO_FORMAT_UYVY, true},
        {LxPixelYCbCr422_8_CbYCrY, "video/x-raw", "UYVY", GST_VIDEO_FORMAT_UYVY, true},
        {LxPixelBayerGR8, "video/x-bayer", "grbg", GST_VIDEO_FORMAT_UNKNOWN, true},
        {LxPixelBayerRG8, "video/x-bayer", "rggb", GST_VIDEO_FORMAT_UNKNOWN, true},
        {LxPixelBayerGB8, "video/x-bayer", "gbrg", GST_VIDEO_FORMAT_UNKNOWN, true},
        {LxPixelBayerBG8, "video/x-bayer", "bggr", GST_VIDEO_FORMAT_UNKNOWN, true},
    };
    return kFormats;
}

const Format* FindFormat(LxPixelType aPixelType)
{
    for (const Format& lFormat : Formats())
    {
        if (lFormat.mPixelType == aPixelType)
        {
            return &lFormat;
        }
    }
    return nullptr;
}

bool Matches(const Format& aFormat, const char* aMediaType, const char* aFormatName)
{
    // A null name, as from a caps structure without a format field, matches nothing and never
    // reaches strcmp.
    return aMediaType != nullptr && aFormatName != nullptr && std::strcmp(aFormat.mMediaType, aMediaType) == 0 &&
           std::strcmp(aFormat.mFormat, aFormatName) == 0;
}

GstCaps* TemplateCaps()
{
    // The caller owns the caps returned. The 19 rows give 14 different structures, since GRAY16_LE
    // stands in four rows and YUY2 and UYVY in two each; H.264 makes the fifteenth.
    GstCaps* lCaps = gst_caps_new_empty();
    for (const Format& lFormat : Formats())
    {
        // The frame rate range begins at 0/1, which GStreamer uses for a variable or unknown rate,
        // so such caps still intersect with the template.
        GstStructure* lStructure =
            gst_structure_new(lFormat.mMediaType, "format", G_TYPE_STRING, lFormat.mFormat, "width",
                              GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate",
                              GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
        // Merging drops the repeats of a caps format that several pixel
        // formats share.
        lCaps = gst_caps_merge_structure(lCaps, lStructure);
    }
    // H.264 belongs to no single pixel type and so has no row in the table; it is added last,
    // which also puts it last in preference.
    lCaps = gst_caps_merge_structure(
        lCaps, gst_structure_new(kH264MediaType, "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                 G_TYPE_STRING, "au", "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                                 GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                                 G_MAXINT, 1, nullptr));
    return lCaps;
}

} // namespace LxGstLib
