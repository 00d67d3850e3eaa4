/*
 * Checks that images written to PNG and TIFF files come back sample for sample, and that refused
 * or failed reads and writes leave the caller's image and an earlier file as they were. A typical
 * case takes a scratch folder from the fixture, fills an image with repeatable noise, writes it,
 * reads it into a second image and compares both in the common layout that StoredSamples gives.
 * The expected samples come from the source image, from the buffer converter, or from ffmpeg and a
 * Python script decoding the same file. Hand-built files with inflated dimensions exercise the
 * reader's limits. A derived fixture, which needs root, forks a helper process that holds a tiny
 * and a read-only file system for the disk error cases.
 */
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A folder of its own for each test, removed afterwards.
class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's folders.
        mFolder = fs::temp_directory_path() /
                  ("lximagefile-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a run that was killed before TearDown may have left a folder
        // of this name. Stale files in it would break the tests that compare the folder's entries.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    std::string PathOf(const std::string& aName) const { return (mFolder / aName).string(); }

    fs::path mFolder;
};

// Every byte of the image's memory, padding included, from a small
// generator, so that a sample that lands in the wrong place shows.
void Fill(LxImage& aImage, uint32_t aSeed)
{
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The multiplication
    // spreads neighbouring seeds such as 1 and 2 far apart.
    uint32_t lState = aSeed * 2654435761u + 1;
    uint8_t* lData = aImage.GetDataPointer();
    for (uint32_t lIndex = 0; lIndex < aImage.GetImageSize(); ++lIndex)
    {
        lState = lState * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period: the lowest one merely alternates.
        lData[lIndex] = uint8_t(lState >> 24);
    }
}

// Divides the bits of a pixel by the bits of the container of one sample: RGB16 gives 48 / 16 = 3,
// BGRa8 gives 32 / 8 = 4. It suits unpacked types only, where each sample fills 8 or 16 bits.
uint32_t ChannelsOf(LxPixelType aType)
{
    return LxImage::GetPixelSize(aType) / (LxImage::IsPixelHighRes(aType) ? 16 : 8);
}

// The image's samples in the order a file keeps them: lines without
// padding, R before B.
std::vector<uint8_t> StoredSamples(const LxImage& aImage)
{
    const LxPixelType lType = aImage.GetPixelType();
    const bool lBgr = lType == LxPixelBGR8 || lType == LxPixelBGRa8;
    // Bytes of real pixels in a line, without the padding: 37 pixels of RGB8 give 37 * 24 / 8 =
    // 111.
    const uint32_t lLineBytes = aImage.GetWidth() * LxImage::GetPixelSize(lType) / 8;
    std::vector<uint8_t> lSamples;
    for (uint32_t lY = 0; lY < aImage.GetHeight(); ++lY)
    {
        // Lines are found by the pitch, which includes the horizontal padding, while only
        // lLineBytes are copied. Two images with different padding can therefore compare equal.
        // The size_t cast keeps the offset from overflowing 32 bits.
        const uint8_t* lLine = aImage.GetDataPointer() + size_t(lY) * aImage.GetLinePitch();
        const size_t lStart = lSamples.size();
        lSamples.insert(lSamples.end(), lLine, lLine + lLineBytes);
        if (lBgr)
        {
            const uint32_t lChannels = ChannelsOf(lType);
            for (size_t lX = lStart; lX < lSamples.size(); lX += lChannels)
            {
                // Exchanges the first and third byte of each pixel, so B G R A becomes R G B A;
                // green and alpha stay put. Byte swaps are enough because both BGR types here have
                // 8-bit samples.
                std::swap(lSamples[lX], lSamples[lX + 2]);
            }
        }
    }
    return lSamples;
}

// A file keeps R first and does not record that the source was BGR, so the two BGR types come back
// as their RGB counterparts. The other types in kForms come back unchanged.
LxPixelType ReadBackType(LxPixelType aStored)
{
    return aStored == LxPixelBGR8 ? LxPixelRGB8 : aStored == LxPixelBGRa8 ? LxPixelRGBa8 : aStored;
}

// A file that cannot be opened gives an empty vector instead of a failure, so callers notice it
// only through their comparison.
std::vector<uint8_t> FileBytes(const std::string& aPath)
{
    std::ifstream lFile(aPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(lFile), {});
}

// Returns a set because directory iteration has no defined order.
std::set<std::string> FolderEntries(const std::string& aFolder)
{
    std::set<std::string> lNames;
    for (const auto& lEntry : fs::directory_iterator(aFolder))
    {
        lNames.insert(lEntry.path().filename().string());
    }
    return lNames;
}

// Runs a command and gives its standard output; the exit status must be 0.
std::string RunCommand(const std::string& aCommand)
{
    std::string lOutput;
    FILE* lPipe = popen(aCommand.c_str(), "r");
    EXPECT_NE(lPipe, nullptr) << aCommand;
    // The expectation above records the failure but does not leave the function, and a fatal
    // assertion cannot be used in a function that returns a value. This return keeps fread away
    // from a null pipe.
    if (lPipe == nullptr)
    {
        return lOutput;
    }
    char lChunk[256];
    size_t lRead = 0;
    while ((lRead = std::fread(lChunk, 1, sizeof(lChunk), lPipe)) > 0)
    {
        lOutput.append(lChunk, lRead);
    }
    // Reading to the end before pclose lets the command finish without blocking on a full pipe.
    // The status is nonzero for a nonzero exit as well as for a death by signal.
    EXPECT_EQ(pclose(lPipe), 0) << aCommand << "\n" << lOutput;
    return lOutput;
}

struct Form
{
    LxPixelType mType;
    const char* mName;
};

// The types that a file holds without a change of depth or colour model. Types that need the
// converter have a test of their own.
const Form kForms[] = {
    {LxPixelMono8, "Mono8"}, {LxPixelMono16, "Mono16"}, {LxPixelRGB8, "RGB8"},   {LxPixelBGR8, "BGR8"},
    {LxPixelRGBa8, "RGBa8"}, {LxPixelBGRa8, "BGRa8"},   {LxPixelRGB16, "RGB16"},
};

struct Geometry
{
    uint32_t mWidth;
    uint32_t mHeight;
    uint16_t mPaddingX;
    uint16_t mPaddingY;
};

// A single pixel, odd sizes without padding, odd sizes with padding in both directions, and wide
// lines with one byte of padding. A writer that took the pitch for the line length would shift the
// samples from the second line on.
const Geometry kGeometries[] = {{1, 1, 0, 0}, {3, 5, 0, 0}, {37, 19, 3, 5}, {640, 3, 1, 0}};

struct Writer
{
    const char* mExtension;
    LxTiffCompression mTiffCompression;
    int32_t mLevel;
};

// Covers the lowest, default and highest compression level and the three TIFF compressions. The
// spellings tif, tiff and TIF also check that each is accepted as an extension.
const Writer kWriters[] = {
    {"png", LxTiffCompression::None, 0},     {"png", LxTiffCompression::None, 1},
    {"png", LxTiffCompression::None, 9},     {"tif", LxTiffCompression::None, 1},
    {"tiff", LxTiffCompression::Deflate, 1}, {"TIF", LxTiffCompression::Deflate, 9},
    {"tif", LxTiffCompression::LZW, 1},
};

TEST_F(ImageFileTest, EveryFormRoundTripsBitExactInEveryGeometryAndCompression)
{
    LxImageFile lFiles;
    int lCase = 0;
    for (const Writer& lWriter : kWriters)
    {
        // The settings belong to the LxImageFile object and persist between writes, so they are
        // set once per writer and hold for all of its forms and geometries.
        ASSERT_TRUE(lFiles.SetCompressionLevel(lWriter.mLevel).IsOK());
        lFiles.SetTiffCompression(lWriter.mTiffCompression);
        for (const Form& lForm : kForms)
        {
            for (const Geometry& lGeometry : kGeometries)
            {
                SCOPED_TRACE(std::string(lForm.mName) + " " + std::to_string(lGeometry.mWidth) + "x" +
                             std::to_string(lGeometry.mHeight) + " ." + lWriter.mExtension + " level " +
                             std::to_string(lWriter.mLevel));
                LxImage lImage;
                ASSERT_TRUE(lImage
                                .Alloc(lGeometry.mWidth, lGeometry.mHeight, lForm.mType, lGeometry.mPaddingX,
                                       lGeometry.mPaddingY)
                                .IsOK());
                // Each case gets a new seed. Cases with the same extension overwrite the same
                // path, so a file left over from the previous case would show up as wrong samples.
                Fill(lImage, uint32_t(++lCase));
                const std::string lPath = PathOf("image." + std::string(lWriter.mExtension));
                const LxResult lWritten = lFiles.Write(lImage, lPath.c_str());
                ASSERT_TRUE(lWritten.IsOK()) << lWritten.GetDescription().GetAscii();

                LxImage lRead;
                const LxResult lResult = lFiles.Read(lPath.c_str(), lRead);
                ASSERT_TRUE(lResult.IsOK()) << lResult.GetDescription().GetAscii();
                EXPECT_EQ(lRead.GetWidth(), lGeometry.mWidth);
                EXPECT_EQ(lRead.GetHeight(), lGeometry.mHeight);
                EXPECT_EQ(lRead.GetPixelType(), ReadBackType(lForm.mType));
                EXPECT_EQ(StoredSamples(lRead), StoredSamples(lImage));
            }
        }
    }
    // Only the target is left behind: no temporary file survives a write.
    EXPECT_EQ(FolderEntries(mFolder.string()), (std::set<std::string>{"image.TIF", "image.png", "image.tif",
                                                                        "image.tiff"}));
}

// The converter supplies the expected result: the source is converted directly to the stored type,
// and the file written from the same source must read back with equal samples. This ties the file
// writer to the converter's scaling and demosaicing without repeating either here.
TEST_F(ImageFileTest, OtherPixelTypesAreStoredAsTheConverterGivesThemAndDeepDataKeepsEveryBit)
{
    struct Case
    {
        LxPixelType mSource;
        LxPixelType mStored;
    };
    const Case kCases[] = {
        {LxPixelMono10, LxPixelMono16},    {LxPixelMono12, LxPixelMono16},   {LxPixelMono12p, LxPixelMono16},
        {LxPixelMono12Packed, LxPixelMono16}, {LxPixelMono14, LxPixelMono16}, {LxPixelBayerRG8, LxPixelRGB8},
        {LxPixelBayerGB12, LxPixelRGB16},  {LxPixelRGB12, LxPixelRGB16},     {LxPixelYCbCr422_8, LxPixelRGB8},
    };
    LxImageFile lFiles;
    LxBufferConverter lConverter(1);
    for (const char* lExtension : {"png", "tif"})
    {
        for (const Case& lCase : kCases)
        {
            SCOPED_TRACE(LxImage::PixelTypeToString(lCase.mSource).GetString() + " ." + lExtension);
            EXPECT_EQ(LxImageFile::GetStoredPixelType(lCase.mSource), lCase.mStored);
            LxBuffer lSource;
            ASSERT_TRUE(lSource.GetImage()->Alloc(21, 6, lCase.mSource, 2).IsOK());
            Fill(*lSource.GetImage(), lCase.mSource);
            // Deep samples within their depth: each of them must come back whole.
            const uint32_t lDepth = LxImage::GetBitsPerComponent(lCase.mSource);
            // Selects types whose samples sit unpacked in 16-bit words with unused high bits, such
            // as Mono10 or RGB12. The packed 12-bit types fail the multiple of 16, and YCbCr422_8,
            // though 16 bits per pixel, fails on its depth of 8.
            if (LxImage::GetPixelSize(lCase.mSource) % 16 == 0 && lDepth > 8 && lDepth < 16)
            {
                LxImage& lImage = *lSource.GetImage();
                for (uint32_t lY = 0; lY < lImage.GetHeight(); ++lY)
                {
                    uint16_t* lLine = reinterpret_cast<uint16_t*>(lImage.GetDataPointer() + lY * lImage.GetLinePitch());
                    for (uint32_t lX = 0; lX < lImage.GetWidth() * ChannelsOf(lCase.mSource); ++lX)
                    {
                        // Fill sets all 16 bits, so the bits above the depth are cleared: at 12
                        // bits the mask is 0x0FFF and 0xABCD becomes 0x0BCD. Without this the
                        // shift check for Mono12 further down could not hold.
                        lLine[lX] &= uint16_t((1u << lDepth) - 1);
                    }
                }
            }
            LxBuffer lExpected;
            // Only the pixel type of this 1 x 1 allocation matters, as it tells the converter what
            // to produce. The comparison below holds only if the converter resizes the image to
            // the 21 x 6 of the source.
            ASSERT_TRUE(lExpected.GetImage()->Alloc(1, 1, lCase.mStored).IsOK());
            ASSERT_TRUE(lConverter.Convert(&lSource, &lExpected).IsOK());

            const std::string lPath = PathOf(std::string("converted.") + lExtension);
            const LxResult lWritten = lFiles.Write(*lSource.GetImage(), lPath.c_str());
            ASSERT_TRUE(lWritten.IsOK()) << lWritten.GetDescription().GetAscii();
            LxImage lRead;
            ASSERT_TRUE(lFiles.Read(lPath.c_str(), lRead).IsOK());
            EXPECT_EQ(lRead.GetPixelType(), lCase.mStored);
            EXPECT_EQ(StoredSamples(lRead), StoredSamples(*lExpected.GetImage()));
            if (lCase.mSource == LxPixelMono12)
            {
                // v << 4: shifting back gives the camera's value.
                const LxImage& lImage = *lSource.GetImage();
                const uint16_t* lWrittenLine = reinterpret_cast<const uint16_t*>(lImage.GetDataPointer());
                const uint16_t* lReadLine = reinterpret_cast<const uint16_t*>(lRead.GetDataPointer());
                for (uint32_t lX = 0; lX < lImage.GetWidth(); ++lX)
                {
                    // For example 0x0ABC is stored as 0xABC0, and shifting right by 4 gives 0x0ABC
                    // again. Only the first line is looked at, so the padding plays no part.
                    EXPECT_EQ(lReadLine[lX] >> 4, lWrittenLine[lX]);
                }
            }
        }
    }
}

// Independent readers see the same samples: the PNG decoder of the test
// scripts (Python's zlib, nothing else) and FFmpeg for both formats.
TEST_F(ImageFileTest, KeptMosaicsAreGreyWithTheirColourFilterPatternRecorded)
{
    // Pairs each Bayer type with the pattern name expected in the file and the grey type it reads
    // back as: Mono8 for 8-bit mosaics, Mono16 for deeper ones.
    const struct
    {
        LxPixelType mType;
        const char* mPattern;
        LxPixelType mRead;
    } kCases[] = {
        {LxPixelBayerRG8, "RGGB", LxPixelMono8},   {LxPixelBayerGR8, "GRBG", LxPixelMono8},
        {LxPixelBayerGB12, "GBRG", LxPixelMono16}, {LxPixelBayerBG16, "BGGR", LxPixelMono16},
    };
    LxImageFile lFiles;
    lFiles.SetMosaicKept(true);
    for (const auto& lCase : kCases)
    {
        for (const char* lExtension : {".png", ".tif"})
        {
            SCOPED_TRACE(LxImage::PixelTypeToString(lCase.mType).GetString() + lExtension);
            EXPECT_EQ(LxImageFile::GetCfaPattern(lCase.mType), lCase.mPattern);
            LxImage lImage;
            // No padding is requested, because the loops below treat the image as one flat run of
            // 6 * 4 samples.
            ASSERT_TRUE(lImage.Alloc(6, 4, lCase.mType).IsOK());
            Fill(lImage, 7);
            // The 12-bit type needs its upper four bits cleared first, and its samples are
            // expected shifted up by 4. The 16-bit mosaic already fills its word and must come
            // back unchanged.
            const bool lTwelve = lCase.mType == LxPixelBayerGB12;
            if (lTwelve)
            {
                auto* lSamples = reinterpret_cast<uint16_t*>(lImage.GetDataPointer());
                for (uint32_t lIndex = 0; lIndex < 6 * 4; ++lIndex)
                {
                    lSamples[lIndex] &= 0x0FFF;
                }
            }
            const std::string lPath = PathOf(std::string("mosaic") + lExtension);
            ASSERT_TRUE(lFiles.Write(lImage, lPath.c_str()).IsOK());
            LxImage lRead;
            // Reads through a new object with default settings, which shows that a kept mosaic
            // comes back as grey without the reader being told about it.
            ASSERT_TRUE(LxImageFile().Read(lPath.c_str(), lRead).IsOK());
            ASSERT_EQ(lRead.GetPixelType(), lCase.mRead);
            ASSERT_EQ(lRead.GetWidth(), 6u);
            // The mosaic as delivered: every sample where the camera put it
            // (12-bit ones moved to the top bits).
            for (uint32_t lIndex = 0; lIndex < 6 * 4; ++lIndex)
            {
                if (lCase.mRead == LxPixelMono8)
                {
                    ASSERT_EQ(lRead.GetDataPointer()[lIndex], lImage.GetDataPointer()[lIndex]) << lIndex;
                }
                else
                {
                    const uint16_t lWritten = reinterpret_cast<const uint16_t*>(lImage.GetDataPointer())[lIndex];
                    // With 12 bits a sample of 0x0ABC is expected as 0xABC0. The cast back to 16
                    // bits drops what the promotion to int would keep above bit 15.
                    ASSERT_EQ(reinterpret_cast<const uint16_t*>(lRead.GetDataPointer())[lIndex],
                              lTwelve ? uint16_t(lWritten << 4) : lWritten)
                        << lIndex;
                }
            }
            std::ifstream lFile(lPath, std::ios::binary);
            const std::string lBytes((std::istreambuf_iterator<char>(lFile)), std::istreambuf_iterator<char>());
            // In a PNG text chunk a null byte separates the keyword from the text. The explicit
            // length of 11, ten letters and the null, keeps that byte in the string, which would
            // otherwise end before it. The TIFF record uses an equals sign instead.
            const std::string lRecord = std::string(lExtension) == ".png" ? std::string("CFAPattern\0", 11) + lCase.mPattern
                                                                          : std::string("CFAPattern=") + lCase.mPattern;
            EXPECT_NE(lBytes.find(lRecord), std::string::npos);
        }
    }
    // Without it, a mosaic is demosaiced as before.
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(6, 4, LxPixelBayerRG8).IsOK());
    Fill(lImage, 3);
    ASSERT_TRUE(LxImageFile().Write(lImage, PathOf("rgb.png").c_str()).IsOK());
    LxImage lRead;
    ASSERT_TRUE(LxImageFile().Read(PathOf("rgb.png").c_str(), lRead).IsOK());
    EXPECT_EQ(lRead.GetPixelType(), LxPixelRGB8);
    EXPECT_EQ(LxImageFile::GetCfaPattern(LxPixelMono8), "");
}

TEST_F(ImageFileTest, IndependentReadersSeeTheSameSamples)
{
    // The ffmpeg format names the raw layout to decode into, chosen to match what StoredSamples
    // yields. BGR8 asks for rgb24 because the file holds R first, and the 16-bit types ask for
    // little-endian samples, the order a little-endian host keeps in memory.
    struct Case
    {
        LxPixelType mType;
        const char* mFfmpegFormat;
        uint32_t mChannels;
        uint32_t mDepth;
    };
    const Case kCases[] = {{LxPixelMono8, "gray", 1, 8},      {LxPixelMono12, "gray16le", 1, 16},
                           {LxPixelBGR8, "rgb24", 3, 8},      {LxPixelRGBa8, "rgba", 4, 8},
                           {LxPixelRGB16, "rgb48le", 3, 16}};
    LxImageFile lFiles;
    for (const Case& lCase : kCases)
    {
        for (const char* lExtension : {"png", "tif"})
        {
            SCOPED_TRACE(LxImage::PixelTypeToString(lCase.mType).GetString() + " ." + lExtension);
            LxImage lImage;
            ASSERT_TRUE(lImage.Alloc(33, 17, lCase.mType, 4).IsOK());
            Fill(lImage, lCase.mType);
            const std::string lPath = PathOf(std::string("image.") + lExtension);
            ASSERT_TRUE(lFiles.Write(lImage, lPath.c_str()).IsOK());
            LxImage lOurs;
            ASSERT_TRUE(lFiles.Read(lPath.c_str(), lOurs).IsOK());
            // Mono12 is stored as the converter's Mono16, which the round-trip
            // cases check; the other forms are stored as they are.
            const std::vector<uint8_t> lExpected =
                lCase.mType == LxPixelMono12 ? StoredSamples(lOurs) : StoredSamples(lImage);

            const std::string lRaw = PathOf("ffmpeg.raw");
            // The raw file is shared by all cases, so -y is needed to overwrite the one before.
            // RunCommand checks the exit status, so a failed decode is reported even though the
            // old output is still there.
            RunCommand("ffmpeg -v error -y -i '" + lPath + "' -f rawvideo -pix_fmt " + lCase.mFfmpegFormat + " '" + lRaw +
                "'");
            EXPECT_EQ(FileBytes(lRaw), lExpected) << "ffmpeg";
            if (std::string(lExtension) == "png")
            {
                const std::string lPython = PathOf("python.raw");
                const std::string lHeader =
                    RunCommand("python3 '" LX_TEST_SOURCE_DIR "/Tests/Scripts/ReadPng.py' '" + lPath + "' '" + lPython + "'");
                // The script's header line ends with the number of significant bits. Mono12 is
                // stored at a depth of 16 but must still report 12, so its line is "33 17 16 1
                // 12"; the other types report 0.
                const uint32_t lSignificant = lCase.mType == LxPixelMono12 ? 12 : 0;
                EXPECT_EQ(lHeader, "33 17 " + std::to_string(lCase.mDepth) + " " + std::to_string(lCase.mChannels) +
                                       " " + std::to_string(lSignificant) + "\n");
                EXPECT_EQ(FileBytes(lPython), lExpected) << "python";
            }
        }
    }
}

TEST_F(ImageFileTest, BadArgumentsAndDamagedFilesGetClearResultsAndLeaveTheImageAlone)
{
    LxImageFile lFiles;
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(16, 8, LxPixelMono8).IsOK());
    Fill(lImage, 7);

    EXPECT_EQ(lFiles.SetCompressionLevel(10).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lFiles.SetCompressionLevel(-1).GetCode(), LxResult::INVALID_PARAMETER);
    // Both rejected levels must leave the setting alone, so the default of 1 is still in force.
    EXPECT_EQ(lFiles.GetCompressionLevel(), 1);
    EXPECT_EQ(lFiles.Write(lImage, nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lFiles.Write(lImage, PathOf("image.bmp").c_str()).GetCode(), LxResult::NOT_SUPPORTED);
    // A bare name of png has no dot and therefore no extension, so it is refused like an unknown
    // format.
    EXPECT_EQ(lFiles.Write(lImage, PathOf("png").c_str()).GetCode(), LxResult::NOT_SUPPORTED);
    LxImage lEmpty;
    EXPECT_EQ(lFiles.Write(lEmpty, PathOf("empty.png").c_str()).GetCode(), LxResult::INVALID_PARAMETER);
    // The dot belongs to the folder name, not to the file name, so it must not start an extension.
    EXPECT_EQ(LxImageFile::GetFormat("a.b/c"), LxImageFileFormat::Unknown);
    EXPECT_EQ(LxImageFile::GetFormat("frame.Tiff"), LxImageFileFormat::TIFF);
    EXPECT_EQ(LxImageFile::GetStoredPixelType(LxPixelUndefined), LxPixelUndefined);

    const LxResult lMissing = lFiles.Read(PathOf("missing.png").c_str(), lImage);
    EXPECT_EQ(lMissing.GetCode(), LxResult::CANNOT_OPEN_FILE);
    // The system error travels with the result, so a caller can tell a missing file from, say, a
    // denied one.
    EXPECT_EQ(lMissing.GetOSCode(), uint32_t(ENOENT));
    EXPECT_EQ(lFiles.Read(PathOf("missing.tif").c_str(), lImage).GetCode(), LxResult::CANNOT_OPEN_FILE);
    const LxResult lNoFolder = lFiles.Write(lImage, PathOf("no/such/folder.png").c_str());
    EXPECT_EQ(lNoFolder.GetCode(), LxResult::CANNOT_OPEN_FILE);
    EXPECT_NE(std::string(lNoFolder.GetDescription().GetAscii()).find("no/such/folder.png"), std::string::npos);

    // Damaged files: text under an image name, and good files cut short.
    LxImage lLarge;
    ASSERT_TRUE(lLarge.Alloc(200, 100, LxPixelRGB8).IsOK());
    Fill(lLarge, 3);
    for (const char* lExtension : {"png", "tif"})
    {
        SCOPED_TRACE(lExtension);
        const std::string lText = PathOf(std::string("text.") + lExtension);
        std::ofstream(lText) << "not an image at all\n";
        const std::string lGood = PathOf(std::string("good.") + lExtension);
        ASSERT_TRUE(lFiles.Write(lLarge, lGood.c_str()).IsOK());
        const std::vector<uint8_t> lBytes = FileBytes(lGood);
        // Eight bytes leave just the PNG signature or the TIFF header. Forty end inside the PNG
        // chunk that follows IHDR, which itself ends at byte 33. Half cuts into the body of the
        // file. Thirteen off the end removes the 12-byte IEND chunk of a PNG and the last checksum
        // byte of the chunk before it.
        for (size_t lCut : {size_t(8), size_t(40), lBytes.size() / 2, lBytes.size() - 13})
        {
            const std::string lShort = PathOf(std::string("short.") + lExtension);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before Read opens the file.
            std::ofstream(lShort, std::ios::binary).write(reinterpret_cast<const char*>(lBytes.data()),
                                                          std::streamsize(lCut));
            for (const std::string& lPath : {lText, lShort})
            {
                const LxResult lResult = lFiles.Read(lPath.c_str(), lImage);
                EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA) << lPath << " cut at " << lCut;
                EXPECT_TRUE(lResult.HasDescription());
                // The same image goes into every failing read, so a decoder that resized it before
                // finding the damage would be caught by its width or pixel type.
                EXPECT_EQ(lImage.GetWidth(), 16u);
                EXPECT_EQ(lImage.GetPixelType(), LxPixelMono8);
            }
        }
    }
}

// Files that claim far more pixels than they hold: a PNG of a valid header
// and one tiny compressed line, a TIFF of a header and one strip.
void Put32BE(std::vector<uint8_t>& aTo, uint32_t aValue)
{
    // Emits the highest byte first: 0x01020304 gives 01 02 03 04.
    for (int lShift = 24; lShift >= 0; lShift -= 8)
    {
        aTo.push_back(uint8_t(aValue >> lShift));
    }
}

// The dimensions go into the header only, and the compressed data stays the same whatever they
// are. The result is 70 bytes long for any arguments: 8 of signature, 25 of IHDR, 25 of IDAT and
// 12 of IEND. One of the expected messages below quotes that size.
std::vector<uint8_t> ClaimingPng(uint32_t aWidth, uint32_t aHeight, uint8_t aColorType)
{
    auto lChunk = [](std::vector<uint8_t>& aFile, const char* aType, const std::vector<uint8_t>& aData) {
        // The length counts the data alone, while the checksum covers the type and the data. That
        // is why lBody starts after the length.
        Put32BE(aFile, uint32_t(aData.size()));
        std::vector<uint8_t> lBody(aType, aType + 4);
        lBody.insert(lBody.end(), aData.begin(), aData.end());
        uint32_t lCrc = 0xFFFFFFFFu;
        for (uint8_t lByte : lBody)
        {
            lCrc ^= lByte;
            for (int lBit = 0; lBit < 8; ++lBit)
            {
                // Subtracting the lowest bit from zero gives all ones or all zeros, so the
                // constant is applied only when the bit shifted out was set, without a branch.
                lCrc = (lCrc >> 1) ^ (0xEDB88320u & (0u - (lCrc & 1u)));
            }
        }
        aFile.insert(aFile.end(), lBody.begin(), lBody.end());
        Put32BE(aFile, ~lCrc);
    };
    std::vector<uint8_t> lFile = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> lHeader;
    Put32BE(lHeader, aWidth);
    Put32BE(lHeader, aHeight);
    // Eight bits per sample and the colour type, 0 for grey or 2 for RGB, then default
    // compression, default filtering and no interlacing.
    lHeader.insert(lHeader.end(), {8, aColorType, 0, 0, 0});
    lChunk(lFile, "IHDR", lHeader);
    // A zlib stream of one stored block: one line of one grey pixel.
    lChunk(lFile, "IDAT", {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    lChunk(lFile, "IEND", {});
    return lFile;
}

// Lays out an 8-byte header, one directory and a 16-byte strip: 8 + 2 + 9 * 12 + 4 + 16 = 138
// bytes, the size that an expected message below quotes. The dimensions do not change it.
std::vector<uint8_t> ClaimingTiff(uint32_t aWidth, uint32_t aHeight)
{
    std::vector<uint8_t> lFile = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Writes the low byte first, as the II mark in the header announces. A 16-bit value put as
    // four bytes thus lands in the first two bytes of its field, where TIFF expects it.
    auto lPut = [&lFile](uint32_t aValue, int aBytes) {
        for (int lByte = 0; lByte < aBytes; ++lByte)
        {
            lFile.push_back(uint8_t(aValue >> (8 * lByte)));
        }
    };
    const uint16_t kShort = 3;
    const uint16_t kLong = 4;
    // TIFF wants the tags in ascending order. The strip offset is the end of the directory, 8 + 2
    // + 9 * 12 + 4 = 122. Adding a tag means changing the 9 there and in the entry count below.
    // Rows per strip equals the height, so the single strip claims the whole image.
    const struct
    {
        uint16_t mTag;
        uint16_t mType;
        uint32_t mValue;
    } kTags[] = {{256, kLong, aWidth}, {257, kLong, aHeight}, {258, kShort, 8},      {259, kShort, 1},
                 {262, kShort, 1},     {273, kLong, 8 + 2 + 9 * 12 + 4}, {277, kShort, 1},
                 {278, kLong, aHeight}, {279, kLong, 16}};
    lPut(9, 2);
    for (const auto& lTag : kTags)
    {
        lPut(lTag.mTag, 2);
        lPut(lTag.mType, 2);
        lPut(1, 4);
        lPut(lTag.mValue, 4);
    }
    // A next-directory offset of zero ends the list, so the file holds one image.
    lPut(0, 4);
    lFile.resize(lFile.size() + 16, 0);
    return lFile;
}

TEST_F(ImageFileTest, ClaimsBeyondTheFileOrThePixelLimitAreRefusedAndLeaveTheImageAlone)
{
    LxImageFile lFiles;
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(16, 8, LxPixelMono8).IsOK());
    // The address is kept to show that a refused read does not even reallocate the image, which a
    // check of the width alone would miss.
    const uint8_t* lMemory = lImage.GetDataPointer();
    // The limit is 16384 * 16384 = 268435456 pixels. 20000 x 20000 is 400000000 and exceeds it,
    // while 8000 x 8000 is 64000000 and passes, so that file has to be refused by its own size
    // instead. The expected texts tell the two refusals apart.
    const struct
    {
        const char* mName;
        std::vector<uint8_t> mBytes;
        const char* mWhy;
    } kCases[] = {
        {"huge.png", ClaimingPng(65535, 65535, 0), "65535 x 65535 pixels, more than the 268435456 pixels"},
        {"bomb.png", ClaimingPng(20000, 20000, 2), "20000 x 20000 pixels, more than the 268435456 pixels"},
        {"large.png", ClaimingPng(8000, 8000, 2), "8000 x 8000 pixels, more than a file of 70 bytes can hold"},
        {"huge.tif", ClaimingTiff(65535, 65535), "65535 x 65535 pixels, more than the 268435456 pixels"},
        {"large.tif", ClaimingTiff(10000, 10000), "10000 x 10000 pixels, more than a file of 138 bytes can hold"},
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mName);
        const std::string lPath = PathOf(lCase.mName);
        std::ofstream(lPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(lCase.mBytes.data()), std::streamsize(lCase.mBytes.size()));
        const LxResult lResult = lFiles.Read(lPath.c_str(), lImage);
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
        EXPECT_NE(std::string(lResult.GetDescription().GetAscii()).find(lCase.mWhy), std::string::npos)
            << lResult.GetDescription().GetAscii();
        EXPECT_EQ(lImage.GetWidth(), 16u);
        EXPECT_EQ(lImage.GetDataPointer(), lMemory);
    }
    // A claim the file can hold decodes.
    const std::string lSmall = PathOf("small.png");
    // This is the same 70-byte file as the refused ones except for its header. One grey pixel is
    // what its data really holds, so the refusals above must come from the claimed size and not
    // from a malformed file.
    const std::vector<uint8_t> lBytes = ClaimingPng(1, 1, 0);
    std::ofstream(lSmall, std::ios::binary).write(reinterpret_cast<const char*>(lBytes.data()),
                                                  std::streamsize(lBytes.size()));
    ASSERT_TRUE(lFiles.Read(lSmall.c_str(), lImage).IsOK());
    EXPECT_EQ(lImage.GetWidth(), 1u);
    EXPECT_EQ(lImage.GetHeight(), 1u);
}

// Two small file systems in a mount namespace of a helper process: one
// full after a few kilobytes, one read-only. The test reaches them through
// the helper's /proc/PID/root, so the host's mounts stay as they are.
class SmallDiskTest : public ImageFileTest
{
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        if (geteuid() != 0)
        {
            // FAIL returns from SetUp at once. The test body is then skipped, but TearDown still
            // runs and finds mHelper at -1.
            FAIL() << "The full-disk and read-only cases mount small file systems and need root";
        }
        // The mount points must exist before the fork, since the helper mounts over them.
        fs::create_directories(mFolder / "full");
        fs::create_directories(mFolder / "readonly");
        // One pipe carries the helper's error number to the test, the other keeps the helper
        // waiting until the test closes its end.
        int lReady[2];
        int lRelease[2];
        ASSERT_EQ(pipe(lReady), 0);
        ASSERT_EQ(pipe(lRelease), 0);
        mHelper = fork();
        ASSERT_GE(mHelper, 0);
        if (mHelper == 0)
        {
            close(lReady[0]);
            // The helper must drop its own copy of the write end. While it held one, its read
            // below would never see the end of the pipe and it would never exit.
            close(lRelease[1]);
            const std::string lFull = (mFolder / "full").string();
            const std::string lReadOnly = (mFolder / "readonly").string();
            int lError = 0;
            // The order matters: the process first gets its own mount namespace, then marks all
            // mounts in it private, and only then mounts. Without the second step the new mounts
            // could spread to the host where its root mount is shared.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("lximagefile", lFull.c_str(), "tmpfs", 0, "size=64k") != 0 ||
                mount("lximagefile", lReadOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            {
                lError = errno;
            }
            (void)!write(lReady[1], &lError, sizeof(lError));
            // The read blocks until the test closes its end or dies, and returns at end of file.
            // The helper has to live that long because its mounts are reached through its /proc
            // entry.
            char lByte;
            (void)!read(lRelease[0], &lByte, 1);
            // Leaves without running the exit handlers or flushing the output buffers copied from
            // the test process, which would print buffered text twice.
            _exit(0);
        }
        // With this copy closed, a helper that dies before reporting makes the read below return 0
        // and fail the assertion instead of hanging.
        close(lReady[1]);
        close(lRelease[0]);
        mRelease = lRelease[1];
        int lError = -1;
        ASSERT_EQ(read(lReady[0], &lError, sizeof(lError)), ssize_t(sizeof(lError)));
        close(lReady[0]);
        ASSERT_EQ(lError, 0) << "Cannot mount the small file systems in a private mount namespace: "
                             << std::strerror(lError);
        // Paths below this link are resolved in the helper's mount namespace. The folder's
        // absolute path is appended to it, and the same path without the prefix shows only an
        // empty folder on the host.
        const std::string lRoot = "/proc/" + std::to_string(mHelper) + "/root";
        mFull = lRoot + (mFolder / "full").string();
        mReadOnly = lRoot + (mFolder / "readonly").string();
    }
    void TearDown() override
    {
        if (mHelper > 0)
        {
            // The pipe has to be closed before the wait, since the helper exits only when its read
            // ends. Once it is reaped its mounts are gone too, and the base class removes the
            // plain folders.
            close(mRelease);
            waitpid(mHelper, nullptr, 0);
        }
        ImageFileTest::TearDown();
    }

    pid_t mHelper = -1;
    int mRelease = -1;
    std::string mFull;
    std::string mReadOnly;
};

TEST_F(SmallDiskTest, AFullDiskOrAReadOnlyFolderFailsClearlyAndLeavesTheEarlierFileIntact)
{
    LxImageFile lFiles;
    // With compression off, the file sizes follow from the pixels: the large image needs 256 * 128
    // * 3 = 98304 bytes and cannot fit in 64 KiB, while the small one has only 64 bytes of
    // samples.
    ASSERT_TRUE(lFiles.SetCompressionLevel(0).IsOK());
    lFiles.SetTiffCompression(LxTiffCompression::None);
    LxImage lSmall;
    ASSERT_TRUE(lSmall.Alloc(8, 8, LxPixelMono8).IsOK());
    Fill(lSmall, 1);
    // Incompressible and larger than the file system.
    LxImage lLarge;
    ASSERT_TRUE(lLarge.Alloc(256, 128, LxPixelRGB8).IsOK());
    Fill(lLarge, 2);

    for (const char* lName : {"frame.png", "frame.tif"})
    {
        SCOPED_TRACE(lName);
        const std::string lPath = mFull + "/" + lName;
        ASSERT_TRUE(lFiles.Write(lSmall, lPath.c_str()).IsOK());
        const std::vector<uint8_t> lBefore = FileBytes(lPath);

        const LxResult lResult = lFiles.Write(lLarge, lPath.c_str());
        // Here the file could be created and the space ran out while writing, hence a file error
        // with ENOSPC. The read-only case below fails already when creating the file and gives the
        // open error.
        EXPECT_EQ(lResult.GetCode(), LxResult::FILE_ERROR);
        EXPECT_EQ(lResult.GetOSCode(), uint32_t(ENOSPC));
        EXPECT_NE(std::string(lResult.GetDescription().GetAscii()).find(lName), std::string::npos)
            << lResult.GetDescription().GetAscii();
        // The earlier file must be byte for byte the same, and the next check allows no partial
        // file beside it. A writer that truncated the target and wrote in place would fail here.
        EXPECT_EQ(FileBytes(lPath), lBefore);
        EXPECT_EQ(FolderEntries(mFull), std::set<std::string>{lName});
        LxImage lRead;
        ASSERT_TRUE(lFiles.Read(lPath.c_str(), lRead).IsOK());
        EXPECT_EQ(StoredSamples(lRead), StoredSamples(lSmall));
        // Clears the folder for the next name, whose check expects its own file to be the only
        // entry.
        fs::remove(lPath);

        const LxResult lReadOnly = lFiles.Write(lSmall, (mReadOnly + "/" + lName).c_str());
        EXPECT_EQ(lReadOnly.GetCode(), LxResult::CANNOT_OPEN_FILE);
        EXPECT_EQ(lReadOnly.GetOSCode(), uint32_t(EROFS));
        EXPECT_TRUE(FolderEntries(mReadOnly).empty());
    }
}

} // namespace
