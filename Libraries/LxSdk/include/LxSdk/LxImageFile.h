#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>
#include <string>

// Image file formats, chosen by the file name's extension.
enum class LxImageFileFormat : uint32_t
{
    Unknown = 0,
    PNG = 1,  // ".png"
    TIFF = 2, // ".tif", ".tiff"
};

// How TIFF files are compressed. PNG files are always deflate-compressed.
enum class LxTiffCompression : uint32_t
{
    None = 0,
    Deflate = 1, // at the compression level, with horizontal differencing
    LZW = 2,     // with horizontal differencing
};

// Writes images to PNG and TIFF files and reads them back.
//
// Forms (the same in both formats):
//  - Mono8: 8-bit grey; Mono16: 16-bit grey;
//  - RGB8 and BGR8: 8-bit RGB; RGBa8 and BGRa8: 8-bit RGB with alpha;
//  - RGB16: 16-bit RGB.
// Other pixel types are converted first (LxBufferConverter): monochrome types
// deeper than 8 bits to Mono16, most significant bits aligned (a 12-bit value
// v is stored as v << 4, so every bit is kept), RGB10 and RGB12 to RGB16,
// Bayer mosaics to RGB8 or RGB16 by their depth, 4:2:2 forms to RGB8. A PNG
// file of converted deeper data says how many bits are significant (sBIT).
//
// Writing is atomic: the file is written under a temporary name in the
// target's folder, flushed to the disk and then renamed over the target. On
// any failure the temporary file is removed and an earlier file of the
// target's name is left as it was; there is never a half-written file under
// the target's name.
//
// Reading gives the file's form: 8- or 16-bit grey as Mono8 or Mono16, 8-bit
// RGB as RGB8, 8-bit RGB with alpha as RGBa8, 16-bit RGB as RGB16 (palette
// and 1-, 2- and 4-bit PNG files are expanded to 8 bits). Other files (grey
// with alpha, 16-bit with alpha, several TIFF planes, CMYK, ...) fail with
// NOT_SUPPORTED; damaged files fail with INVALID_DATA.
//
// Result codes: INVALID_PARAMETER for a null name or an image without
// pixels, NOT_SUPPORTED for an unknown extension or a pixel type that cannot
// be converted, CANNOT_OPEN_FILE when the file (or the temporary file) cannot
// be opened, with the operating system's code, FILE_ERROR when writing,
// flushing or renaming fails (a full disk, say), with the operating system's
// code. Every failure carries a description that names the file.
//
// One object is used by one thread at a time; it keeps its conversion
// memory between calls, so writing a series of frames allocates nothing.
class LXSDK_EXPORT LxImageFile
{
public:
    // aWorkerThreadCount: the threads that convert one image (see
    // LxBufferConverter); the file itself is encoded on the caller's thread.
    explicit LxImageFile(int32_t aWorkerThreadCount = 1);
    ~LxImageFile();
    LxImageFile(const LxImageFile&) = delete;
    LxImageFile& operator=(const LxImageFile&) = delete;

    // zlib's level for PNG and deflate-compressed TIFF files: 0 (stored
    // uncompressed) to 9 (smallest); 1, the fastest, by default.
    // INVALID_PARAMETER outside 0 to 9 (the level is then unchanged).
    LxResult SetCompressionLevel(int32_t aLevel);
    int32_t GetCompressionLevel() const;
    // Deflate by default.
    void SetTiffCompression(LxTiffCompression aCompression);
    LxTiffCompression GetTiffCompression() const;

    // Bayer mosaics as they are (false by default: demosaiced to RGB): a
    // grey image of the mosaic, Mono8 for 8-bit ones and Mono16 for deeper
    // ones (most significant bits aligned, as for Mono12), with the colour
    // filter pattern of its top-left 2 x 2 pixels ("RGGB", "GRBG", "GBRG" or
    // "BGGR") in a PNG text chunk "CFAPattern" or a TIFF image description
    // "CFAPattern=RGGB".
    void SetMosaicKept(bool aKept);
    bool IsMosaicKept() const;
    // The colour filter pattern of a Bayer pixel type ("RGGB", ...), empty
    // for any other type.
    static std::string GetCfaPattern(LxPixelType aPixelType);

    // Writes aImage to aFileName in the form of its extension.
    LxResult Write(const LxImage& aImage, const char* aFileName);
    // Reads aFileName into aImage, which gets the file's size and form
    // (without padding). aImage is unchanged on failure.
    //
    // The size a file claims is checked before any memory is taken for it:
    // more than kMaxReadPixels pixels, or more bytes of pixels than
    // kMaxCompressionRatio times the file's length (more than any PNG or
    // TIFF compression gives: a bomb, or a header without its data), fail
    // with INVALID_DATA. A free-standing aImage receives the decoded memory
    // as it is (nothing copied); the image of a buffer gets a copy.
    LxResult Read(const char* aFileName, LxImage& aImage);

    // 16384 x 16384.
    static constexpr uint64_t kMaxReadPixels = uint64_t(1) << 28;
    // Deflate gives at most about 1032 : 1, LZW about 2730 : 1.
    static constexpr uint64_t kMaxCompressionRatio = 4096;

    // The format that aFileName's extension names (case does not matter).
    static LxImageFileFormat GetFormat(const char* aFileName);
    // The pixel type in which an image of aPixelType is stored: one of the
    // forms above, LxPixelUndefined for a type that cannot be written.
    static LxPixelType GetStoredPixelType(LxPixelType aPixelType);

private:
    // Write, with the colour filter pattern to record (empty: none).
    LxResult WriteAs(const LxImage& aImage, const char* aFileName, const std::string& aCfaPattern);

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
