/*
 * Encodes pixels as PNG into an AtomicFile and decodes PNG files into an LxImage, both through
 * libpng. WritePng and ReadPng own the libpng structures and clean up on every path, while the
 * helpers they call do the work under a setjmp of their own and return false after an error, whose
 * text is then in the PngContext. Reading takes two steps, header and rows, so that the claimed
 * size can be checked and the image allocated in between.
 */
#include "ImageFiles/ImageFileCodecs.h"

#include "ImageFiles/AtomicFile.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libpng reports errors by longjmp back to the setjmp of the call that
// started the work. The functions that hold a setjmp below therefore own no
// object with a destructor and keep everything they need after a jump in
// the context or in their arguments.

namespace LxSdkLib
{

namespace
{

// The deflate stream is handed out in IDAT chunks of this size: fewer
// chunks, fewer calls, and the same file for every reader.
constexpr size_t kCompressionBufferSize = 256 * 1024;

// Shared by the callbacks of one encoder or decoder. It lives in the frame of WritePng or ReadPng,
// which no jump leaves, so the message is still there afterwards. mFile stays null when reading.
struct PngContext
{
    AtomicFile* mFile = nullptr;
    char mMessage[256] = {};
};

// libpng requires that an error handler does not return, hence the jump at the end. The message is
// copied first, cut to 255 characters if longer, because the text passed in need not outlive the
// jump.
void OnPngError(png_structp aPng, png_const_charp aMessage)
{
    PngContext* lContext = static_cast<PngContext*>(png_get_error_ptr(aPng));
    std::snprintf(lContext->mMessage, sizeof(lContext->mMessage), "%s", aMessage != nullptr ? aMessage : "");
    png_longjmp(aPng, 1);
}

void OnPngWarning(png_structp, png_const_charp)
{
    // Warnings (an unknown chunk, a questionable value) do not stop the work.
}

// png_error does not return, so a failed write ends the encoding at once. The operating system's
// error stays in the AtomicFile.
void OnPngWrite(png_structp aPng, png_bytep aData, size_t aSize)
{
    PngContext* lContext = static_cast<PngContext*>(png_get_io_ptr(aPng));
    if (!lContext->mFile->Write(aData, aSize))
    {
        png_error(aPng, "writing the file failed");
    }
}

// Nothing to do: AtomicFile buffers by itself and Commit flushes it.
void OnPngFlush(png_structp)
{
}

// The order matters to libpng: header and chunk data first, then png_write_info, then the sample
// transformations, the rows from top to bottom and the end. aPixels must hold mHeight lines that
// are mPitch bytes apart.
bool EncodePng(png_structp aPng, png_infop aInfo, const ImageFileLayout* aLayout, const uint8_t* aPixels,
               int32_t aLevel)
{
    // An error in any libpng call below lands here a second time, now with a nonzero value.
    if (setjmp(png_jmpbuf(aPng)))
    {
        return false;
    }
    const int lColorType = aLayout->mChannels == 1   ? PNG_COLOR_TYPE_GRAY
                           : aLayout->mChannels == 3 ? PNG_COLOR_TYPE_RGB
                                                     : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(aPng, aInfo, aLayout->mWidth, aLayout->mHeight, int(aLayout->mBitsPerSample), lColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (aLayout->mSignificantBits < aLayout->mBitsPerSample)
    {
        png_color_8 lBits;
        // All the colour fields are set and libpng uses those that fit the colour type. Mono12
        // stored in 16 bits is recorded as 12 significant bits of grey.
        lBits.red = lBits.green = lBits.blue = lBits.gray = png_byte(aLayout->mSignificantBits);
        // Alpha is declared at full depth.
        lBits.alpha = png_byte(aLayout->mBitsPerSample);
        png_set_sBIT(aPng, aInfo, &lBits);
    }
    if (!aLayout->mCfaPattern.empty())
    {
        // libpng copies key and text, so this local structure and the layout's string need not
        // last beyond the call.
        png_text lText{};
        lText.compression = PNG_TEXT_COMPRESSION_NONE;
        lText.key = const_cast<char*>(kCfaPatternKey);
        lText.text = const_cast<char*>(aLayout->mCfaPattern.c_str());
        png_set_text(aPng, aInfo, &lText, 1);
    }
    png_set_compression_level(aPng, aLevel);
    // Differences to the left neighbour suit camera pictures well and cost
    // one subtraction per byte; zlib's run-length strategy then finds the
    // flat areas at a fraction of the full search's cost. Stored files keep
    // the raw bytes.
    png_set_filter(aPng, PNG_FILTER_TYPE_BASE, aLevel == 0 ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    // Levels 0 to 3 use the run-length strategy, 4 to 9 zlib's normal search.
    png_set_compression_strategy(aPng, aLevel <= 3 ? Z_RLE : Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(aPng, kCompressionBufferSize);
    // Writes the chunks that precede the pixels, so header, significant bits and text must be set
    // by now.
    png_write_info(aPng, aInfo);
    if (aLayout->mBitsPerSample == 16)
    {
        // PNG stores 16-bit samples most significant byte first.
        png_set_swap(aPng);
    }
    if (aLayout->mBgrOrder)
    {
        png_set_bgr(aPng);
    }
    for (uint32_t lY = 0; lY < aLayout->mHeight; ++lY)
    {
        // The row offset is computed in size_t, as line times pitch may exceed 32 bits. Padding at
        // the end of a line is stepped over and not written.
        png_write_row(aPng, aPixels + size_t(lY) * aLayout->mPitch);
    }
    // Finishes the file with its end chunk. The last bytes may still be in AtomicFile's buffer.
    png_write_end(aPng, aInfo);
    return true;
}

// What the first step of reading learns of the file.
struct PngHeader
{
    // Size and form after the transformations, which is how the rows will arrive in memory, not
    // how the file stores them.
    png_uint_32 mWidth = 0;
    png_uint_32 mHeight = 0;
    int mChannels = 0;
    int mBitDepth = 0;
};

// Reads up to the pixels and asks libpng to turn the file's form into one that has a pixel type. A
// 4-bit palette image with transparency, for example, comes out as 4 channels of 8 bits.
bool DecodePngHeader(png_structp aPng, png_infop aInfo, std::FILE* aFile, PngHeader* aHeader)
{
    if (setjmp(png_jmpbuf(aPng)))
    {
        return false;
    }
    png_init_io(aPng, aFile);
    png_read_info(aPng, aInfo);
    const int lColorType = png_get_color_type(aPng, aInfo);
    const int lBitDepth = png_get_bit_depth(aPng, aInfo);
    if (lColorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(aPng);
        if (png_get_valid(aPng, aInfo, PNG_INFO_tRNS))
        {
            png_set_tRNS_to_alpha(aPng);
        }
    }
    if (lColorType == PNG_COLOR_TYPE_GRAY && lBitDepth < 8)
    {
        // Expands 1, 2 and 4-bit grey to the full 8-bit range, so that white in a 1-bit file
        // becomes 255.
        png_set_expand_gray_1_2_4_to_8(aPng);
    }
    if (lBitDepth == 16)
    {
        // PNG has the high byte first; the swap gives the low byte first in memory, the reverse of
        // what EncodePng does.
        png_set_swap(aPng);
    }
    // Lets png_read_image combine the passes of an interlaced file into whole rows.
    png_set_interlace_handling(aPng);
    // Must follow the transformations: only then do the channels and depth asked for below include
    // them.
    png_read_update_info(aPng, aInfo);
    aHeader->mWidth = png_get_image_width(aPng, aInfo);
    aHeader->mHeight = png_get_image_height(aPng, aInfo);
    aHeader->mChannels = png_get_channels(aPng, aInfo);
    aHeader->mBitDepth = png_get_bit_depth(aPng, aInfo);
    return true;
}

// Needs a setjmp of its own, as the one in DecodePngHeader ended when that function returned.
// aRows holds one pointer per line, each with room for a full decoded row.
bool DecodePngRows(png_structp aPng, png_infop aInfo, png_bytepp aRows)
{
    if (setjmp(png_jmpbuf(aPng)))
    {
        return false;
    }
    png_read_image(aPng, aRows);
    // Reads on to the end of the file, so an error raised after the last row also makes the read
    // fail.
    png_read_end(aPng, aInfo);
    return true;
}

LxResult Failure(uint32_t aCode, const std::string& aWhat, const std::string& aPath, const char* aDetail)
{
    return LxResult(aCode, LxString(aWhat + " \"" + aPath + "\": " + aDetail));
}

} // namespace

LxResult WritePng(AtomicFile& aFile, const ImageFileLayout& aLayout, const uint8_t* aPixels, int32_t aLevel)
{
    PngContext lContext;
    lContext.mFile = &aFile;
    png_structp lPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, &lContext, OnPngError, OnPngWarning);
    png_infop lInfo = lPng != nullptr ? png_create_info_struct(lPng) : nullptr;
    // Covers a failure of either allocation, as lInfo is also null when lPng is. The destroy call
    // accepts a null structure.
    if (lInfo == nullptr)
    {
        png_destroy_write_struct(&lPng, nullptr);
        return LxResult(LxResult::OUT_OF_MEMORY, LxString("No memory for a PNG encoder"));
    }
    png_set_write_fn(lPng, &lContext, OnPngWrite, OnPngFlush);
    const bool lEncoded = EncodePng(lPng, lInfo, &aLayout, aPixels, aLevel);
    png_destroy_write_struct(&lPng, &lInfo);
    if (!lEncoded)
    {
        return Failure(LxResult::FILE_ERROR, "Cannot write PNG file", aFile.GetTarget(), lContext.mMessage);
    }
    return LxResult();
}

LxResult ReadPng(const std::string& aPath, LxImage& aImage)
{
    std::FILE* lFile = std::fopen(aPath.c_str(), "rb");
    if (lFile == nullptr)
    {
        // Saved at once, because building the message may change errno.
        const int lError = errno;
        return LxResult(LxResult::CANNOT_OPEN_FILE, uint32_t(lError),
                        LxString("Cannot open \"" + aPath + "\": " + std::strerror(lError)));
    }
    PngContext lContext;
    png_structp lPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &lContext, OnPngError, OnPngWarning);
    png_infop lInfo = lPng != nullptr ? png_create_info_struct(lPng) : nullptr;
    if (lInfo == nullptr)
    {
        png_destroy_read_struct(&lPng, nullptr, nullptr);
        std::fclose(lFile);
        return LxResult(LxResult::OUT_OF_MEMORY, LxString("No memory for a PNG decoder"));
    }

    LxResult lResult;
    PngHeader lHeader;
    if (!DecodePngHeader(lPng, lInfo, lFile, &lHeader))
    {
        lResult = Failure(LxResult::INVALID_DATA, "Cannot read PNG file", aPath, lContext.mMessage);
    }
    else
    {
        const LxPixelType lPixelType = GetPixelTypeOfFile(uint32_t(lHeader.mChannels), uint32_t(lHeader.mBitDepth));
        if (lPixelType == LxPixelUndefined)
        {
            lResult = Failure(LxResult::NOT_SUPPORTED, "Cannot read PNG file", aPath,
                              "grey with alpha and 16-bit colour with alpha have no pixel type");
        }
        else
        {
            // Asked before Alloc, so that a small file claiming a huge size does not cause a huge
            // allocation.
            lResult = CheckClaimedSize(aPath, "Cannot read PNG file", lHeader.mWidth, lHeader.mHeight, lPixelType,
                                       FileBytes(lFile));
        }
        if (lResult.IsOK())
        {
            lResult = aImage.Alloc(lHeader.mWidth, lHeader.mHeight, lPixelType);
        }
    }
    if (lResult.IsOK())
    {
        // The row table has a destructor, so it is built here, outside the function that a libpng
        // error jumps out of.
        std::vector<png_bytep> lRows(aImage.GetHeight());
        for (uint32_t lY = 0; lY < aImage.GetHeight(); ++lY)
        {
            // Rows point straight into the image at its own pitch, so nothing is copied after
            // decoding. A failure midway leaves the image partly filled.
            lRows[lY] = aImage.GetDataPointer() + size_t(lY) * aImage.GetLinePitch();
        }
        if (!DecodePngRows(lPng, lInfo, lRows.data()))
        {
            lResult = Failure(LxResult::INVALID_DATA, "Cannot read PNG file", aPath, lContext.mMessage);
        }
    }
    png_destroy_read_struct(&lPng, &lInfo, nullptr);
    std::fclose(lFile);
    return lResult;
}

} // namespace LxSdkLib
