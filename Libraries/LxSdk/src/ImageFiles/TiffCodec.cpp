/*
 * Encodes pixels as TIFF into an AtomicFile and decodes TIFF files into an LxImage, both through
 * libtiff. When writing, libtiff's reads, writes and seeks are routed to the AtomicFile by
 * callbacks, because libtiff goes back in the file to complete its directory. WriteTiff sets the
 * tags, then feeds lines from top to bottom; ReadTiff checks tags, claimed size and line size
 * before it decodes into the image. Each open file has its own TiffMessages, whose first error
 * becomes the detail of the LxResult.
 */
#include "ImageFiles/ImageFileCodecs.h"

#include "ImageFiles/AtomicFile.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace LxSdkLib
{

namespace
{

// Collects libtiff's messages of one file, so that nothing goes to the
// process-wide handlers (which print to standard error).
struct TiffMessages
{
    // Empty until libtiff reports an error; WriteTiff relies on that to choose its fallback text.
    char mError[256] = {};
};

int OnTiffError(TIFF*, void* aUserData, const char* aModule, const char* aFormat, va_list aArguments)
{
    TiffMessages* lMessages = static_cast<TiffMessages*>(aUserData);
    // The first error is the cause; what follows are its consequences.
    if (lMessages->mError[0] == '\0')
    {
        // Smaller than mError, which leaves room for the module name. Longer messages are cut.
        char lText[200];
        std::vsnprintf(lText, sizeof(lText), aFormat, aArguments);
        std::snprintf(lMessages->mError, sizeof(lMessages->mError), "%s%s%s", aModule != nullptr ? aModule : "",
                      aModule != nullptr ? ": " : "", lText);
    }
    // A nonzero return tells libtiff that the message is dealt with, so the process-wide handler
    // is not called as well.
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The options carry the address of aMessages into the TIFF handle, so aMessages must live until
// TIFFClose. Null when there is no memory; otherwise the caller frees the options.
TIFFOpenOptions* CreateOptions(TiffMessages& aMessages)
{
    TIFFOpenOptions* lOptions = TIFFOpenOptionsAlloc();
    if (lOptions != nullptr)
    {
        TIFFOpenOptionsSetErrorHandlerExtR(lOptions, OnTiffError, &aMessages);
        TIFFOpenOptionsSetWarningHandlerExtR(lOptions, OnTiffWarning, &aMessages);
    }
    return lOptions;
}

// libtiff's I/O on the atomic file.
AtomicFile& FileOf(thandle_t aHandle)
{
    return *static_cast<AtomicFile*>(aHandle);
}

tmsize_t OnTiffRead(thandle_t aHandle, void* aData, tmsize_t aSize)
{
    // The -1 of a failed read passes through unchanged, as tmsize_t is signed.
    return tmsize_t(FileOf(aHandle).Read(aData, size_t(aSize)));
}

tmsize_t OnTiffWrite(thandle_t aHandle, void* aData, tmsize_t aSize)
{
    // AtomicFile reports only success or failure, so libtiff is told either the full size or -1,
    // never a partial write.
    return FileOf(aHandle).Write(aData, size_t(aSize)) ? aSize : -1;
}

toff_t OnTiffSeek(thandle_t aHandle, toff_t aOffset, int aWhence)
{
    // toff_t is unsigned, so a failed seek's -1 becomes its largest value.
    return toff_t(FileOf(aHandle).Seek(int64_t(aOffset), aWhence));
}

int OnTiffClose(thandle_t)
{
    // The atomic file is committed or discarded by its owner.
    return 0;
}

toff_t OnTiffSize(thandle_t aHandle)
{
    return toff_t(FileOf(aHandle).GetSize());
}

int OnTiffMap(thandle_t, void**, toff_t*)
{
    // Zero says that the file cannot be mapped, so libtiff uses the read callback instead.
    return 0;
}

void OnTiffUnmap(thandle_t, void*, toff_t)
{
}

LxResult Failure(uint32_t aCode, const char* aWhat, const std::string& aPath, const char* aDetail)
{
    return LxResult(aCode, LxString(std::string(aWhat) + " \"" + aPath + "\": " + aDetail));
}

// Copies one line into the encoder's line (libtiff's differencing works in
// place on what it is given), turning B, G, R into R, G, B.
void CopyLine(const uint8_t* aFrom, uint8_t* aTo, const ImageFileLayout& aLayout)
{
    // The bytes of pixels in a line, without the padding that mPitch may include: 640 RGB pixels
    // of 8 bits are 640 * 3 * 1 = 1920.
    const size_t lBytes = size_t(aLayout.mWidth) * aLayout.mChannels * (aLayout.mBitsPerSample / 8);
    if (!aLayout.mBgrOrder)
    {
        std::memcpy(aTo, aFrom, lBytes);
        return;
    }
    // Only 8-bit forms have a BGR order.
    const uint32_t lChannels = aLayout.mChannels;
    for (uint32_t lX = 0; lX < aLayout.mWidth; ++lX, aFrom += lChannels, aTo += lChannels)
    {
        aTo[0] = aFrom[2];
        aTo[1] = aFrom[1];
        aTo[2] = aFrom[0];
        if (lChannels == 4)
        {
            // Alpha is the fourth byte in both orders and keeps its place.
            aTo[3] = aFrom[3];
        }
    }
}

// Sets every tag before the first line is written and returns false as soon as libtiff refuses
// one. The order counts: the strip size is worked out from width, depth and channels, and the
// level and predictor tags exist only once their compression is chosen.
bool SetTiffFields(TIFF* aTiff, const ImageFileLayout& aLayout, LxTiffCompression aCompression, int32_t aLevel)
{
    if (!aLayout.mCfaPattern.empty())
    {
        // Gives, for example, "CFAPattern=RGGB". libtiff keeps its own copy of the text, so the
        // local string may go.
        const std::string lDescription = std::string(kCfaPatternKey) + "=" + aLayout.mCfaPattern;
        if (TIFFSetField(aTiff, TIFFTAG_IMAGEDESCRIPTION, lDescription.c_str()) != 1)
        {
            return false;
        }
    }
    bool lOK = TIFFSetField(aTiff, TIFFTAG_IMAGEWIDTH, aLayout.mWidth) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_IMAGELENGTH, aLayout.mHeight) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_BITSPERSAMPLE, aLayout.mBitsPerSample) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_SAMPLESPERPIXEL, aLayout.mChannels) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_PHOTOMETRIC,
                            aLayout.mChannels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
               TIFFSetField(aTiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    // libtiff's own strip size (about 8 KiB). Larger strips compress a
    // little better, but deflate then searches the differenced lines far
    // longer: at level 6 a 5-megapixel colour frame took four times as long
    // in 32 KiB strips.
    lOK = lOK && TIFFSetField(aTiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(aTiff, 0)) == 1;
    if (lOK && aLayout.mChannels == 4)
    {
        // Declares the fourth sample as alpha that has not been multiplied into the colours; RGB
        // photometric alone covers just three samples.
        const uint16_t lExtra = EXTRASAMPLE_UNASSALPHA;
        lOK = TIFFSetField(aTiff, TIFFTAG_EXTRASAMPLES, 1, &lExtra) == 1;
    }
    switch (aCompression)
    {
    case LxTiffCompression::None:
        lOK = lOK && TIFFSetField(aTiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1;
        break;
    case LxTiffCompression::Deflate:
        // The predictor stores each sample as its difference from the same channel of the pixel to
        // the left, which makes smooth areas compress better.
        lOK = lOK && TIFFSetField(aTiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
              TIFFSetField(aTiff, TIFFTAG_ZIPQUALITY, int(aLevel)) == 1 &&
              TIFFSetField(aTiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
        break;
    case LxTiffCompression::LZW:
        lOK = lOK && TIFFSetField(aTiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
              TIFFSetField(aTiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
        break;
    }
    return lOK;
}

} // namespace

// Leaves the file uncommitted in all cases; the caller decides that. lMessages is declared before
// the handle is opened and outlives it, as libtiff may report errors up to TIFFClose.
LxResult WriteTiff(AtomicFile& aFile, const ImageFileLayout& aLayout, const uint8_t* aPixels,
                   LxTiffCompression aCompression, int32_t aLevel)
{
    TiffMessages lMessages;
    TIFFOpenOptions* lOptions = CreateOptions(lMessages);
    if (lOptions == nullptr)
    {
        return LxResult(LxResult::OUT_OF_MEMORY, LxString("No memory for a TIFF encoder"));
    }
    // The target's name serves libtiff's messages only. The data goes through &aFile to the
    // temporary file.
    TIFF* lTiff = TIFFClientOpenExt(aFile.GetTarget().c_str(), "w", &aFile, OnTiffRead, OnTiffWrite, OnTiffSeek,
                                    OnTiffClose, OnTiffSize, OnTiffMap, OnTiffUnmap, lOptions);
    // libtiff has taken over what it needs from the options by now, so they are freed whether or
    // not the open succeeded.
    TIFFOpenOptionsFree(lOptions);
    if (lTiff == nullptr)
    {
        return Failure(LxResult::FILE_ERROR, "Cannot write TIFF file", aFile.GetTarget(), lMessages.mError);
    }
    bool lOK = SetTiffFields(lTiff, aLayout, aCompression, aLevel);
    // Without differencing or a change of order libtiff only copies the
    // line, so it is handed the image's own.
    const bool lInPlace = aCompression == LxTiffCompression::None && !aLayout.mBgrOrder;
    // Holds one packed line, and stays empty when the image's own lines are used.
    std::vector<uint8_t> lLine(lInPlace ? 0 : size_t(aLayout.mWidth) * aLayout.mChannels * (aLayout.mBitsPerSample / 8));
    for (uint32_t lY = 0; lOK && lY < aLayout.mHeight; ++lY)
    {
        const uint8_t* lSource = aPixels + size_t(lY) * aLayout.mPitch;
        if (!lInPlace)
        {
            CopyLine(lSource, lLine.data(), aLayout);
        }
        // Lines go in ascending order, as a compressed strip can only be written from its start.
        // The cast is needed because libtiff takes a pointer to non-const data.
        lOK = TIFFWriteScanline(lTiff, lInPlace ? const_cast<uint8_t*>(lSource) : lLine.data(), lY, 0) == 1;
    }
    // Writes the last strip and the directory.
    lOK = lOK && TIFFFlush(lTiff) == 1;
    // Closes on failure too, to free the handle. OnTiffClose leaves the AtomicFile open for
    // Commit.
    TIFFClose(lTiff);
    // Asked after the close, so that a write that fails while closing is noticed as well.
    if (!lOK || aFile.HasFailed())
    {
        return Failure(LxResult::FILE_ERROR, "Cannot write TIFF file", aFile.GetTarget(),
                       lMessages.mError[0] != '\0' ? lMessages.mError : "writing the file failed");
    }
    return LxResult();
}

LxResult ReadTiff(const std::string& aPath, LxImage& aImage)
{
    // libtiff names no reason when it cannot open a file: ask first.
    std::FILE* lProbe = std::fopen(aPath.c_str(), "rb");
    if (lProbe == nullptr)
    {
        // Kept before the message is built, which may change errno.
        const int lError = errno;
        return LxResult(LxResult::CANNOT_OPEN_FILE, uint32_t(lError),
                        LxString("Cannot open \"" + aPath + "\": " + std::strerror(lError)));
    }
    // Measured here because the file is still at hand as a FILE; CheckClaimedSize needs the length
    // further down.
    const uint64_t lFileBytes = FileBytes(lProbe);
    std::fclose(lProbe);

    TiffMessages lMessages;
    TIFFOpenOptions* lOptions = CreateOptions(lMessages);
    if (lOptions == nullptr)
    {
        return LxResult(LxResult::OUT_OF_MEMORY, LxString("No memory for a TIFF decoder"));
    }
    // The "m" turns off memory mapping, so the file is read with ordinary reads. Lines are taken
    // from the first image of the file only.
    TIFF* lTiff = TIFFOpenExt(aPath.c_str(), "rm", lOptions);
    TIFFOpenOptionsFree(lOptions);
    if (lTiff == nullptr)
    {
        return Failure(LxResult::INVALID_DATA, "Cannot read TIFF file", aPath, lMessages.mError);
    }

    // libtiff stores through these pointers without knowing their types, so the widths must match
    // its tags: 32 bits for the size, 16 bits for the others.
    uint32_t lWidth = 0;
    uint32_t lHeight = 0;
    uint16_t lBits = 0;
    uint16_t lSamples = 0;
    uint16_t lPhotometric = 0;
    uint16_t lPlanar = PLANARCONFIG_CONTIG;
    uint16_t lFormat = SAMPLEFORMAT_UINT;
    // The defaulted form supplies the standard's value for an absent tag. Without a depth tag that
    // is 1 bit, which GetPixelTypeOfFile then turns down.
    TIFFGetFieldDefaulted(lTiff, TIFFTAG_BITSPERSAMPLE, &lBits);
    TIFFGetFieldDefaulted(lTiff, TIFFTAG_SAMPLESPERPIXEL, &lSamples);
    TIFFGetFieldDefaulted(lTiff, TIFFTAG_PLANARCONFIG, &lPlanar);
    TIFFGetFieldDefaulted(lTiff, TIFFTAG_SAMPLEFORMAT, &lFormat);
    LxResult lResult;
    // These three have no usable default, so a file that lacks one is treated as damaged.
    if (TIFFGetField(lTiff, TIFFTAG_IMAGEWIDTH, &lWidth) != 1 ||
        TIFFGetField(lTiff, TIFFTAG_IMAGELENGTH, &lHeight) != 1 ||
        TIFFGetField(lTiff, TIFFTAG_PHOTOMETRIC, &lPhotometric) != 1)
    {
        lResult = Failure(LxResult::INVALID_DATA, "Cannot read TIFF file", aPath, "size or photometric missing");
    }
    else
    {
        // Grey must have 0 as black: a file with 0 as white would come out inverted. Requiring RGB
        // for the rest keeps out other colour models with three samples.
        const bool lPhotometricFits = lSamples == 1 ? lPhotometric == PHOTOMETRIC_MINISBLACK
                                                    : lPhotometric == PHOTOMETRIC_RGB;
        const LxPixelType lPixelType = GetPixelTypeOfFile(lSamples, lBits);
        // Tiles and separate colour planes are refused because the loop below reads whole
        // interleaved lines.
        if (lPixelType == LxPixelUndefined || !lPhotometricFits || lPlanar != PLANARCONFIG_CONTIG ||
            lFormat != SAMPLEFORMAT_UINT || TIFFIsTiled(lTiff))
        {
            lResult = Failure(LxResult::NOT_SUPPORTED, "Cannot read TIFF file", aPath,
                              "only unsigned 8- and 16-bit grey, RGB and RGB with alpha in strips of one plane");
        }
        else
        {
            // Comes before Alloc, so that the claimed size is weighed against the file's length
            // before any memory is taken for it.
            lResult = CheckClaimedSize(aPath, "Cannot read TIFF file", lWidth, lHeight, lPixelType, lFileBytes);
        }
        if (lResult.IsOK())
        {
            lResult = aImage.Alloc(lWidth, lHeight, lPixelType);
        }
    }
    // TIFFReadScanline writes as many bytes as libtiff's own line size, so that must equal the
    // image's pixel bytes or a line would overrun. For 640 pixels of 16-bit RGB both must be 640 *
    // 3 * 2 = 3840.
    if (lResult.IsOK() && tmsize_t(aImage.GetWidth()) * lSamples * (lBits / 8) != TIFFScanlineSize(lTiff))
    {
        lResult = Failure(LxResult::INVALID_DATA, "Cannot read TIFF file", aPath, "line size does not fit");
    }
    for (uint32_t lY = 0; lResult.IsOK() && lY < aImage.GetHeight(); ++lY)
    {
        // Decodes straight into the image at its own pitch, with 16-bit samples already in the
        // machine's byte order. The first bad line ends the loop and leaves the lines before it
        // filled.
        if (TIFFReadScanline(lTiff, aImage.GetDataPointer() + size_t(lY) * aImage.GetLinePitch(), lY, 0) != 1)
        {
            lResult = Failure(LxResult::INVALID_DATA, "Cannot read TIFF file", aPath, lMessages.mError);
        }
    }
    TIFFClose(lTiff);
    return lResult;
}

} // namespace LxSdkLib
