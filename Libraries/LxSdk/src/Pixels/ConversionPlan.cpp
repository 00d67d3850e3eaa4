/*
 * Chooses how a line of one pixel format becomes another and records the steps in a
 * ConversionPlan. Each known source family has a canonical line format. A plan is a plain copy, an
 * encoder alone when the source is already canonical, one direct decoder, or a decoder into the
 * canonical format followed by an encoder. The plan also carries the buffer sizes and access hints
 * those steps need.
 */
#include "Pixels/ConverterKernels.h"

namespace LxSdkLib
{

namespace
{

enum class Family
{
    Unknown,
    Mono,
    Bayer,
    Rgb,
    YCbCr,
};

Family FamilyOf(LxPixelType aType)
{
    switch (aType)
    {
    case LxPixelMono8:
    case LxPixelMono10:
    case LxPixelMono10Packed:
    case LxPixelMono12:
    case LxPixelMono12Packed:
    case LxPixelMono14:
    case LxPixelMono16:
    case LxPixelMono10p:
    case LxPixelMono12p:
        return Family::Mono;
    case LxPixelRGB8:
    case LxPixelBGR8:
    case LxPixelRGBa8:
    case LxPixelBGRa8:
    case LxPixelRGB10:
    case LxPixelRGB12:
    case LxPixelRGB16:
        return Family::Rgb;
    case LxPixelYCbCr422_8:
    case LxPixelYCbCr422_8_CbYCrY:
    case LxPixelYUV422_8:
    case LxPixelYUV422_8_UYVY:
        return Family::YCbCr;
    default:
        // Every Bayer order at every depth; the decoder table knows them all.
        return FindBayerDecoder(aType, LxPixelBGRa8) != nullptr || FindBayerDecoder(aType, LxPixelRGB16) != nullptr
                   ? Family::Bayer
                   : Family::Unknown;
    }
}

// The canonical line format that a source decodes into.
LxPixelType CanonicalOf(LxPixelType aType)
{
    switch (FamilyOf(aType))
    {
    case Family::Mono:
        // Mono8 is its own canonical format and needs no decoding; the other mono depths widen to
        // 16 bits.
        return aType == LxPixelMono8 ? LxPixelMono8 : LxPixelMono16;
    case Family::Bayer:
        // Only 8-bit Bayer has a BGRa8 decoder, so this test separates it from the deeper depths,
        // which keep their precision in RGB16.
        return FindBayerDecoder(aType, LxPixelBGRa8) != nullptr ? LxPixelBGRa8 : LxPixelRGB16;
    case Family::Rgb:
        return (aType == LxPixelRGB10 || aType == LxPixelRGB12 || aType == LxPixelRGB16) ? LxPixelRGB16
                                                                                          : LxPixelBGRa8;
    case Family::YCbCr:
        return LxPixelBGRa8;
    case Family::Unknown:
        break;
    }
    return LxPixelUndefined;
}

// A decoder from aSource into aTarget (a canonical or the destination
// format), null when there is none.
DecodeLine DecoderFor(LxPixelType aSource, LxPixelType aTarget)
{
    switch (FamilyOf(aSource))
    {
    case Family::Mono:
        // Mono decoders produce Mono16 only. Any other destination returns null here and makes
        // FindConversion add an encoder.
        return aTarget == LxPixelMono16 ? FindMonoDecoder(aSource) : nullptr;
    case Family::Bayer:
        return FindBayerDecoder(aSource, aTarget);
    case Family::Rgb:
        return FindRgbDecoder(aSource, aTarget);
    case Family::YCbCr:
        return FindYCbCrDecoder(aSource, aTarget);
    case Family::Unknown:
        break;
    }
    return nullptr;
}

// Expects one of the four canonical formats; anything else would be counted as 6 bytes.
uint32_t BytesPerPixel(LxPixelType aCanonical)
{
    switch (aCanonical)
    {
    case LxPixelMono8: return 1;
    case LxPixelMono16: return 2;
    case LxPixelBGRa8: return 4;
    default: return 6; // RGB16
    }
}

bool IsDestination(LxPixelType aType)
{
    switch (aType)
    {
    case LxPixelMono8:
    case LxPixelMono16:
    case LxPixelRGB8:
    case LxPixelBGR8:
    case LxPixelRGBa8:
    case LxPixelBGRa8:
    case LxPixelRGB16:
    case LxPixelYCbCr422_8:
    case LxPixelYCbCr422_8_CbYCrY:
    case LxPixelYUV422_8:
    case LxPixelYUV422_8_UYVY:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns true only when the plan is complete. After false, aPlan may be partly filled and must
// not be used.
bool FindConversion(LxPixelType aSource, LxPixelType aDestination, ConversionPlan& aPlan)
{
    aPlan = ConversionPlan{};
    const LxPixelType lCanonical = CanonicalOf(aSource);
    if (lCanonical == LxPixelUndefined)
    {
        return false;
    }
    // Comes after the check for a known source but before IsDestination, so BayerRG12p to itself
    // is a copy although Bayer is not a destination format.
    if (aSource == aDestination)
    {
        aPlan.mCopy = true;
        return true;
    }
    if (!IsDestination(aDestination))
    {
        return false;
    }
    // Demosaicing a line also reads the lines above and below it.
    aPlan.mReadsNeighbourLines = FamilyOf(aSource) == Family::Bayer;
    // In 4:2:2 formats two neighbouring pixels share one pair of chroma samples, on either side of
    // the conversion.
    aPlan.mPairsPixels = FamilyOf(aSource) == Family::YCbCr || FamilyOf(aDestination) == Family::YCbCr;
    // mDecode stays null on this path, so the encoder reads the source line directly.
    if (aSource == lCanonical)
    {
        aPlan.mEncode = FindEncoder(aSource, aDestination);
        return aPlan.mEncode != nullptr;
    }
    const bool lDeepBayer = FamilyOf(aSource) == Family::Bayer && lCanonical == LxPixelRGB16;
    // DecodeBayerDeep unpacks three raw lines at 2 bytes per sample: a 100-pixel line needs 600
    // bytes of scratch.
    aPlan.mScratchBytesPerPixel = lDeepBayer ? 6 : 0;
    // One step is tried first: BayerRG8 to RGBa8 or Mono12 to Mono16 needs no canonical line
    // between.
    aPlan.mDecode = DecoderFor(aSource, aDestination);
    if (aPlan.mDecode != nullptr)
    {
        return true;
    }
    // Two steps through a canonical line: BayerRG8 to BGR8 decodes into BGRa8, at 4 bytes per
    // pixel, and encodes from there. The plan fails if either half is missing.
    aPlan.mDecode = DecoderFor(aSource, lCanonical);
    aPlan.mEncode = FindEncoder(lCanonical, aDestination);
    aPlan.mCanonicalBytesPerPixel = BytesPerPixel(lCanonical);
    return aPlan.mDecode != nullptr && aPlan.mEncode != nullptr;
}

} // namespace LxSdkLib
