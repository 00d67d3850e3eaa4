/*
 * Writes images to PNG or TIFF files and reads them back, choosing the format by the file name's
 * extension. A write checks the name, format and pixels, brings the image to a pixel type the
 * files can hold, describes the result in an ImageFileLayout and hands it to the encoder with an
 * AtomicFile, which Commit then puts in place. A read decodes into a private image first and
 * passes it to the caller only on success. The converter and its working buffers stay in Impl
 * between calls, so two writes of one object must not overlap. The size check and file length
 * helpers near the end serve the decoders.
 */
#include <LxSdk/LxImageFile.h>

#include "Buffers/BufferOps.h"
#include "ImageFiles/AtomicFile.h"
#include "ImageFiles/ImageFileCodecs.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <sys/stat.h>

using namespace LxSdkLib;

namespace LxSdkLib
{

// Fills in only what the pixel type decides: channels, depth, byte order and significant bits.
// Size, pitch and colour filter pattern are left for the caller, and for an unlisted type aLayout
// is not touched at all.
bool GetStoredLayout(LxPixelType aPixelType, ImageFileLayout& aLayout)
{
    switch (aPixelType)
    {
    case LxPixelMono8:
        aLayout.mChannels = 1;
        aLayout.mBitsPerSample = 8;
        break;
    case LxPixelMono16:
        aLayout.mChannels = 1;
        aLayout.mBitsPerSample = 16;
        break;
    case LxPixelRGB8:
    case LxPixelBGR8:
        aLayout.mChannels = 3;
        aLayout.mBitsPerSample = 8;
        break;
    case LxPixelRGBa8:
    case LxPixelBGRa8:
        aLayout.mChannels = 4;
        aLayout.mBitsPerSample = 8;
        break;
    case LxPixelRGB16:
        aLayout.mChannels = 3;
        aLayout.mBitsPerSample = 16;
        break;
    default:
        return false;
    }
    // Channels and depth are the same for both byte orders, so the order is noted apart: BGR8
    // gives 3 channels of 8 bits with mBgrOrder set, RGB8 the same with it clear.
    aLayout.mBgrOrder = aPixelType == LxPixelBGR8 || aPixelType == LxPixelBGRa8;
    // Starts at the full depth; WriteAs lowers it when the image it was given had fewer bits.
    aLayout.mSignificantBits = aLayout.mBitsPerSample;
    return true;
}

// Files hold R, G, B, so no BGR type is ever returned: a BGR8 image written and read back arrives
// as RGB8. Two channels have no type, nor have four channels at 16 bits.
LxPixelType GetPixelTypeOfFile(uint32_t aChannels, uint32_t aBitsPerSample)
{
    if (aBitsPerSample == 8)
    {
        return aChannels == 1 ? LxPixelMono8 : aChannels == 3 ? LxPixelRGB8 : aChannels == 4 ? LxPixelRGBa8 : 0;
    }
    if (aBitsPerSample == 16)
    {
        return aChannels == 1 ? LxPixelMono16 : aChannels == 3 ? LxPixelRGB16 : LxPixelUndefined;
    }
    return LxPixelUndefined;
}

} // namespace LxSdkLib

namespace
{

// At level 1 the PNG encoder uses its differencing filter with zlib's run-length strategy.
constexpr int32_t kDefaultLevel = 1;

std::string Quoted(const char* aFileName)
{
    return std::string("\"") + aFileName + "\"";
}

} // namespace

// What one LxImageFile keeps between calls. mSourceView and mMosaic point at the caller's memory
// while a write runs and are detached before it returns; mConverted owns its pixels and is used
// again by later writes.
struct LxImageFile::Impl
{
    explicit Impl(int32_t aWorkerThreadCount) : mConverter(aWorkerThreadCount) {}

    LxBufferConverter mConverter;
    // A view of the caller's image for the converter, attached for one call.
    LxBuffer mSourceView;
    // The caller's image in its stored form, when it is not stored as it is.
    LxBuffer mConverted;
    int32_t mLevel = kDefaultLevel;
    LxTiffCompression mTiffCompression = LxTiffCompression::Deflate;
    bool mMosaicKept = false;
    // A Bayer image seen as the grey image of its mosaic, for one call.
    LxImage mMosaic;
};

LxImageFile::LxImageFile(int32_t aWorkerThreadCount) : mImpl(std::make_unique<Impl>(aWorkerThreadCount))
{
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete Impl.
LxImageFile::~LxImageFile() = default;

// A level outside the range is refused and the earlier one stays in force. The level reaches PNG
// files and deflate TIFF files; LZW and uncompressed TIFF files do not use it.
LxResult LxImageFile::SetCompressionLevel(int32_t aLevel)
{
    if (aLevel < 0 || aLevel > 9)
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("Compression level " + std::to_string(aLevel) + " outside 0 to 9"));
    }
    mImpl->mLevel = aLevel;
    return LxResult();
}

int32_t LxImageFile::GetCompressionLevel() const
{
    return mImpl->mLevel;
}

// Matters to TIFF files only, as WriteAs does not pass it to the PNG encoder.
void LxImageFile::SetTiffCompression(LxTiffCompression aCompression)
{
    mImpl->mTiffCompression = aCompression;
}

LxTiffCompression LxImageFile::GetTiffCompression() const
{
    return mImpl->mTiffCompression;
}

// Judges by the name alone and never opens the file. The case of the extension does not matter:
// "frame.TIF" is TIFF.
LxImageFileFormat LxImageFile::GetFormat(const char* aFileName)
{
    if (aFileName == nullptr)
    {
        return LxImageFileFormat::Unknown;
    }
    const std::string lName(aFileName);
    const size_t lDot = lName.find_last_of('.');
    // A slash after the last dot means that the dot belongs to a folder: "run.png/frame" has no
    // extension and is Unknown.
    if (lDot == std::string::npos || lName.find('/', lDot) != std::string::npos)
    {
        return LxImageFileFormat::Unknown;
    }
    std::string lExtension = lName.substr(lDot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 may have.
    std::transform(lExtension.begin(), lExtension.end(), lExtension.begin(),
                   [](unsigned char aChar) { return char(std::tolower(aChar)); });
    if (lExtension == "png")
    {
        return LxImageFileFormat::PNG;
    }
    if (lExtension == "tif" || lExtension == "tiff")
    {
        return LxImageFileFormat::TIFF;
    }
    return LxImageFileFormat::Unknown;
}

// The type an image is converted to for a file, or its own type when files hold it directly.
// Colour and Bayer images become RGB and the others grey, with 16 bits per sample when a component
// has more than 8: BayerRG12 asks for RGB16, Mono10 for Mono16. Write avoids the colour step for a
// kept mosaic by presenting the image as grey.
LxPixelType LxImageFile::GetStoredPixelType(LxPixelType aPixelType)
{
    ImageFileLayout lLayout;
    if (GetStoredLayout(aPixelType, lLayout))
    {
        return aPixelType;
    }
    const bool lDeep = LxImage::GetBitsPerComponent(aPixelType) > 8;
    LxPixelType lStored = LxPixelUndefined;
    if (LxImage::IsPixelColor(aPixelType) || LxImage::IsPixelBayer(aPixelType))
    {
        lStored = lDeep ? LxPixelRGB16 : LxPixelRGB8;
    }
    else if (LxImage::GetPixelSize(aPixelType) != 0)
    {
        lStored = lDeep ? LxPixelMono16 : LxPixelMono8;
    }
    // A candidate counts only if the converter can produce it, so that WriteAs can refuse the
    // image before it creates a file.
    return lStored != LxPixelUndefined && LxBufferConverter::IsConversionSupported(aPixelType, lStored)
               ? lStored
               : LxPixelUndefined;
}

void LxImageFile::SetMosaicKept(bool aKept)
{
    mImpl->mMosaicKept = aKept;
}

bool LxImageFile::IsMosaicKept() const
{
    return mImpl->mMosaicKept;
}

std::string LxImageFile::GetCfaPattern(LxPixelType aPixelType)
{
    if (!LxImage::IsPixelBayer(aPixelType))
    {
        return std::string();
    }
    // "BayerRG12p": the two letters after "Bayer" are the first line's.
    const std::string lName = LxImage::PixelTypeToString(aPixelType).GetString();
    // Each pattern is the 2 x 2 cell read line by line: BayerGR has G R above B G, hence "GRBG".
    static const std::pair<const char*, const char*> kPatterns[] = {
        {"BayerRG", "RGGB"}, {"BayerGR", "GRBG"}, {"BayerGB", "GBRG"}, {"BayerBG", "BGGR"}};
    for (const auto& [lPrefix, lPattern] : kPatterns)
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that ignores the depth at the end of the name.
        if (lName.rfind(lPrefix, 0) == 0)
        {
            return lPattern;
        }
    }
    return std::string();
}

namespace
{

// The grey pixel type with a Bayer type's memory layout (BayerRG12 is
// Mono12, BayerGR10p is Mono10p, ...); LxPixelUndefined for none.
LxPixelType MosaicType(LxPixelType aPixelType)
{
    // Keyed by what follows the 7 characters of "Bayer" and the two filter letters.
    static const std::pair<const char*, LxPixelType> kLayouts[] = {
        {"8", LxPixelMono8},         {"10", LxPixelMono10},   {"12", LxPixelMono12},
        {"16", LxPixelMono16},       {"10p", LxPixelMono10p}, {"12p", LxPixelMono12p},
        {"10Packed", LxPixelMono10Packed}, {"12Packed", LxPixelMono12Packed}};
    const std::string lName = LxImage::PixelTypeToString(aPixelType).GetString();
    for (const auto& [lSuffix, lMono] : kLayouts)
    {
        const std::string lEnd(lSuffix);
        // The rest of the name must match as a whole: "BayerRG12p" has 10 characters, 7 + 3, so it
        // matches "12p" and not "12", whose layout in memory is a different one.
        if (lName.size() == 7 + lEnd.size() && lName.compare(7, std::string::npos, lEnd) == 0)
        {
            return lMono;
        }
    }
    return LxPixelUndefined;
}

} // namespace

// Decides whether the image goes out as a mosaic or in its own type. An image without pixels skips
// the mosaic path, so that WriteAs reports it like any other.
LxResult LxImageFile::Write(const LxImage& aImage, const char* aFileName)
{
    const LxPixelType lMosaic = mImpl->mMosaicKept ? MosaicType(aImage.GetPixelType()) : LxPixelUndefined;
    if (lMosaic != LxPixelUndefined && HasPixels(aImage))
    {
        // The same memory, seen as grey; nothing is copied or written.
        const LxResult lView =
            mImpl->mMosaic.Attach(const_cast<uint8_t*>(aImage.GetDataPointer()), aImage.GetWidth(),
                                  aImage.GetHeight(), lMosaic, aImage.GetPaddingX(), aImage.GetPaddingY());
        if (!lView.IsOK())
        {
            return lView;
        }
        // The pattern comes from the caller's image, since the grey view no longer knows its
        // colour filter. A BayerRG12 image passes as Mono12 and is stored as Mono16 with "RGGB"
        // beside it.
        const LxResult lResult = WriteAs(mImpl->mMosaic, aFileName, GetCfaPattern(aImage.GetPixelType()));
        // Detached on success and failure alike, so that no pointer to the caller's memory
        // outlives the call.
        mImpl->mMosaic.Detach();
        return lResult;
    }
    return WriteAs(aImage, aFileName, std::string());
}

// All checks and the conversion come before the file is created, so an image that is refused never
// leads to a temporary file.
LxResult LxImageFile::WriteAs(const LxImage& aImage, const char* aFileName, const std::string& aCfaPattern)
{
    if (aFileName == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("No file name to write an image to"));
    }
    const LxImageFileFormat lFormat = GetFormat(aFileName);
    if (lFormat == LxImageFileFormat::Unknown)
    {
        return LxResult(LxResult::NOT_SUPPORTED, LxString("Cannot write " + Quoted(aFileName) +
                                                          ": its extension names no image file format "
                                                          "(.png, .tif, .tiff)"));
    }
    if (!HasPixels(aImage))
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("Cannot write " + Quoted(aFileName) + ": the image has no pixels"));
    }
    const LxPixelType lStored = GetStoredPixelType(aImage.GetPixelType());
    if (lStored == LxPixelUndefined)
    {
        return LxResult(LxResult::NOT_SUPPORTED,
                        LxString("Cannot write " + Quoted(aFileName) + ": pixel type " +
                                 LxImage::PixelTypeToString(aImage.GetPixelType()).GetString() +
                                 " cannot be stored in an image file"));
    }

    // Points at the caller's image or at mConverted, whichever already has the stored form;
    // everything after the conversion reads through it.
    const LxImage* lPixels = &aImage;
    if (lStored != aImage.GetPixelType())
    {
        LxImage* lConverted = mImpl->mConverted.GetImage();
        // mConverted still has the type of the last conversion, so it is allocated here only when
        // that type is not the one wanted now.
        if (lConverted->GetPixelType() != lStored)
        {
            const LxResult lAlloc = lConverted->Alloc(aImage.GetWidth(), aImage.GetHeight(), lStored);
            if (!lAlloc.IsOK())
            {
                return lAlloc;
            }
        }
        // The converter only reads its source; the view never writes the image.
        LxImage* lView = mImpl->mSourceView.GetImage();
        // A view that cannot be attached leaves the image empty, which the next step reports.
        (void)lView->Attach(const_cast<uint8_t*>(aImage.GetDataPointer()), aImage.GetWidth(),
                            aImage.GetHeight(), aImage.GetPixelType(), aImage.GetPaddingX(),
                            aImage.GetPaddingY());
        const LxResult lResult = mImpl->mConverter.Convert(&mImpl->mSourceView, &mImpl->mConverted, true, false);
        // Detached before the result is looked at, so that a failed conversion does not leave the
        // view on the caller's memory.
        lView->Detach();
        if (!lResult.IsOK())
        {
            return lResult;
        }
        lPixels = lConverted;
    }

    ImageFileLayout lLayout;
    GetStoredLayout(lStored, lLayout);
    lLayout.mWidth = lPixels->GetWidth();
    lLayout.mHeight = lPixels->GetHeight();
    lLayout.mPitch = lPixels->GetLinePitch();
    // Taken from the caller's type, not the stored one: Mono12 stored as Mono16 gives min(16, 12)
    // = 12, which the PNG encoder records.
    lLayout.mSignificantBits = std::min(lLayout.mBitsPerSample, LxImage::GetBitsPerComponent(aImage.GetPixelType()));
    lLayout.mCfaPattern = aCfaPattern;

    AtomicFile lFile;
    LxResult lResult = lFile.Create(aFileName);
    if (!lResult.IsOK())
    {
        return lResult;
    }
    lResult = lFormat == LxImageFileFormat::PNG
                  ? WritePng(lFile, lLayout, lPixels->GetDataPointer(), mImpl->mLevel)
                  : WriteTiff(lFile, lLayout, lPixels->GetDataPointer(), mImpl->mTiffCompression, mImpl->mLevel);
    // Returning without Commit lets lFile's destructor remove the temporary file, so an earlier
    // file of the name survives a failed encoding.
    if (!lResult.IsOK() && !lFile.HasFailed())
    {
        return lResult;
    }
    // A failed write of the file (a full disk, say) is best told by the
    // operating system's error, which Commit reports.
    return lFile.Commit();
}

LxResult LxImageFile::Read(const char* aFileName, LxImage& aImage)
{
    if (aFileName == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("No file name to read an image from"));
    }
    const LxImageFileFormat lFormat = GetFormat(aFileName);
    if (lFormat == LxImageFileFormat::Unknown)
    {
        return LxResult(LxResult::NOT_SUPPORTED, LxString("Cannot read " + Quoted(aFileName) +
                                                          ": its extension names no image file format "
                                                          "(.png, .tif, .tiff)"));
    }
    // The file is decoded into an image of its own, so that the caller's
    // image stays as it was when the file turns out damaged; a free-standing
    // caller's image then takes that memory over.
    LxImage lDecoded;
    LxResult lResult =
        lFormat == LxImageFileFormat::PNG ? ReadPng(aFileName, lDecoded) : ReadTiff(aFileName, lDecoded);
    // An image that belongs to no buffer simply swaps with the decoded one, without a copy.
    if (lResult.IsFailure() || aImage.GetBuffer() == nullptr)
    {
        return lResult.IsOK() ? aImage.Swap(lDecoded) : lResult;
    }
    // An image that belongs to a buffer is allocated to the decoded size and filled line by line,
    // as the two images may have different pitches.
    lResult = aImage.Alloc(lDecoded.GetWidth(), lDecoded.GetHeight(), lDecoded.GetPixelType());
    if (lResult.IsOK())
    {
        CopyLines(lDecoded.GetDataPointer(), lDecoded.GetLinePitch(), aImage.GetDataPointer(),
                  aImage.GetLinePitch(), LineBytes(lDecoded), lDecoded.GetHeight());
    }
    return lResult;
}

namespace LxSdkLib
{

uint64_t FileBytes(std::FILE* aFile)
{
    struct stat lStatus{};
    // An empty file and a failing fstat both give 0, which makes CheckClaimedSize refuse any image
    // of at least one byte.
    return fstat(fileno(aFile), &lStatus) == 0 && lStatus.st_size > 0 ? uint64_t(lStatus.st_size) : 0;
}

LxResult CheckClaimedSize(const std::string& aPath, const char* aWhat, uint32_t aWidth, uint32_t aHeight,
                          LxPixelType aPixelType, uint64_t aFileBytes)
{
    // Widened before multiplying: 100000 x 100000 is 10000000000, more than 32 bits hold.
    const uint64_t lPixels = uint64_t(aWidth) * aHeight;
    // The pixel size is in bits: 1000 x 1000 pixels of 24 bits come to 3000000 bytes. That is
    // compared with the file's length times the highest compression ratio accepted.
    const uint64_t lBytes = lPixels * LxImage::GetPixelSize(aPixelType) / 8;
    std::string lWhy;
    if (lPixels > LxImageFile::kMaxReadPixels)
    {
        lWhy = "more than the " + std::to_string(LxImageFile::kMaxReadPixels) + " pixels an image file may have";
    }
    else if (lBytes > aFileBytes * LxImageFile::kMaxCompressionRatio)
    {
        lWhy = "more than a file of " + std::to_string(aFileBytes) + " bytes can hold";
    }
    else
    {
        return LxResult();
    }
    return LxResult(LxResult::INVALID_DATA, LxString(std::string(aWhat) + " \"" + aPath + "\": it claims " +
                                                     std::to_string(aWidth) + " x " + std::to_string(aHeight) +
                                                     " pixels, " + lWhy));
}

} // namespace LxSdkLib
