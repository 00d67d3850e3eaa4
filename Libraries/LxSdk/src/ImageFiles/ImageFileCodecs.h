#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>
#include <LxSdk/LxResult.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace LxSdkLib
{

class AtomicFile;

// The pixels as a file stores them: interleaved samples of one depth.
struct ImageFileLayout
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mChannels = 1;      // 1 grey, 3 RGB, 4 RGB with alpha
    uint32_t mBitsPerSample = 8; // 8 or 16
    // Memory holds B, G, R (and alpha): the file stores R, G, B.
    bool mBgrOrder = false;
    // Bits of each sample that carry data (the top ones), up to mBitsPerSample.
    uint32_t mSignificantBits = 8;
    // Bytes per line in memory (at least mWidth * mChannels * mBitsPerSample / 8).
    uint32_t mPitch = 0;
    // The colour filter of a grey mosaic ("RGGB", "GRBG", "GBRG", "BGGR"),
    // recorded in the file; empty for other images.
    std::string mCfaPattern;
};

// The key of the colour filter pattern: a PNG text chunk's, and before "="
// in a TIFF file's image description.
constexpr const char* kCfaPatternKey = "CFAPattern";

// The layout of one of the stored pixel types (LxImageFile's forms); false
// for any other type.
bool GetStoredLayout(LxPixelType aPixelType, ImageFileLayout& aLayout);
// The stored pixel type of a file's channels and depth, LxPixelUndefined for
// none.
LxPixelType GetPixelTypeOfFile(uint32_t aChannels, uint32_t aBitsPerSample);

// Encoders write the whole file into aFile (not yet committed). A failure
// carries a description; a failing write of aFile is also kept by aFile.
LxResult WritePng(AtomicFile& aFile, const ImageFileLayout& aLayout, const uint8_t* aPixels, int32_t aLevel);
LxResult WriteTiff(AtomicFile& aFile, const ImageFileLayout& aLayout, const uint8_t* aPixels,
                   LxTiffCompression aCompression, int32_t aLevel);

// The length of an open file, 0 when it cannot be told.
uint64_t FileBytes(std::FILE* aFile);
// Whether a file of aFileBytes may hold aWidth x aHeight pixels of
// aPixelType (LxImageFile::Read's limits); INVALID_DATA naming aPath and
// aWhat when not. Decoders ask before they allocate.
LxResult CheckClaimedSize(const std::string& aPath, const char* aWhat, uint32_t aWidth, uint32_t aHeight,
                          LxPixelType aPixelType, uint64_t aFileBytes);

// Decoders fill aImage (allocated to the file's size and form) from aPath.
// aImage may be changed on failure.
LxResult ReadPng(const std::string& aPath, LxImage& aImage);
LxResult ReadTiff(const std::string& aPath, LxImage& aImage);

} // namespace LxSdkLib
