/*
 * Feeds H.264 access units to LxH264Decoder and compares the pictures it hands back with the test
 * pattern or with ffmpeg's output. Units come from the backend's encoder, from the ffmpeg command
 * line where crops or other chroma formats are wanted, or from FakeAccessUnit where the stated
 * geometry should be absent or wrong. Real units are copied into a Payload, whose access unit view
 * goes to Process; Retrieve then fills the caller's image. Process has to see a unit with usable
 * geometry first, since only then is a decoder created. Captured log messages show when, and for
 * which size, that happens.
 */
#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>

#include "Mp4WriterTestSupport.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <LxSdk/LxBufferConverter.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace
{

using MediaTest::FakeAccessUnit;
using Units = std::vector<std::vector<uint8_t>>;

// Access units of the test pattern, one per frame, from the backend's own
// stream encoder (parameter sets in front of the first frame).
Units EncodePattern(uint32_t aWidth, uint32_t aHeight, uint32_t aFrames)
{
    const LxMediaBackendApi* lBackend = MediaTest::Backend();
    // The zerolatency tune makes the encoder answer each frame with its packet at once. The check
    // below for one access unit per frame rests on this: with lookahead or reordering the first
    // calls could return no data.
    LxMediaEncoderSettings lSettings = {aWidth, aHeight, 30, 1, 4000000, "veryfast", "zerolatency", 60, 0, LX_MEDIA_MP4_LAYOUT_STANDARD, 0};
    LxMediaEncoder* lEncoder = nullptr;
    EXPECT_GE(lBackend->EncoderCreate(&lSettings, &lEncoder, nullptr), 0);
    Units lUnits;
    LxBuffer lFrame;
    // EXPECT_GE above records a failed creation but does not stop the function, so the null test
    // keeps the loop from using a missing encoder. The result is then an empty list.
    for (uint32_t lIndex = 0; lEncoder != nullptr && lIndex < aFrames; ++lIndex)
    {
        MediaTest::MakeFrame(lFrame, aWidth, aHeight, lIndex, 0);
        LxMediaPacket lPacket = {};
        // The line stride is four bytes per pixel with no padding, 7680 bytes for a width of 1920.
        EXPECT_GE(lBackend->EncoderEncode(lEncoder, lFrame.GetImage()->GetDataPointer(), aWidth * 4, &lPacket, nullptr),
                  0);
        EXPECT_GT(lPacket.mSize, 0u) << "one access unit per frame";
        // The packet's bytes are copied out before the next encode call, so the returned units do
        // not depend on how long the encoder keeps its memory.
        lUnits.emplace_back(lPacket.mData, lPacket.mData + lPacket.mSize);
    }
    lBackend->EncoderDestroy(lEncoder);
    return lUnits;
}

// Access units of the pattern's first frames in aFormat, with the crops
// written into the sequence parameter set (ffmpeg's h264_metadata), so that
// the stream itself declares the geometry. Empty where ffmpeg is missing.
Units EncodeCropped(const MediaTest::TempFolder& aFolder, uint32_t aWidth, uint32_t aHeight, const char* aFormat,
                    uint32_t aLeft, uint32_t aTop, uint32_t aRight, uint32_t aBottom, uint32_t aFrames = 1)
{
    const std::string lRaw = aFolder.File("pattern.bgra");
    {
        // The enclosing scope closes the stream, and so flushes the file, before ffmpeg opens it.
        std::ofstream lStream(lRaw, std::ios::binary);
        LxBuffer lFrame;
        for (uint32_t lIndex = 0; lIndex < aFrames; ++lIndex)
        {
            MediaTest::MakeFrame(lFrame, aWidth, aHeight, lIndex, 0);
            lStream.write(reinterpret_cast<const char*>(lFrame.GetImage()->GetDataPointer()),
                          std::streamsize(aWidth) * aHeight * 4);
        }
    }
    // The name is fixed, so a second call with the same folder overwrites the first stream.
    // OnePassOutputEqualsTheConvertedPicture relies on the name too: it has ffmpeg decode this
    // very file again.
    const std::string lStream = aFolder.File("cropped.h264");
    int lCode = -1;
    // With -bf 0 there are no B-frames, so units stand in display order and unit N holds pattern
    // frame N. aud=insert puts a delimiter in front of each access unit, which is where the split
    // below cuts the stream.
    MediaTest::Run("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(aWidth) + "x" +
                       std::to_string(aHeight) + " -i " + MediaTest::Quote(lRaw) +
                       " -c:v libx264 -preset veryfast -bf 0 -pix_fmt " + aFormat +
                       " -bsf:v h264_metadata=aud=insert:crop_left=" + std::to_string(aLeft) +
                       ":crop_top=" + std::to_string(aTop) + ":crop_right=" + std::to_string(aRight) +
                       ":crop_bottom=" + std::to_string(aBottom) + " -f h264 " + MediaTest::Quote(lStream),
                   &lCode);
    EXPECT_EQ(lCode, 0) << "ffmpeg could not make the stream";
    return MediaTest::SplitAtDelimiters(MediaTest::ReadFile(lStream));
}

// The SDK's view of an H.264 payload holding aUnit.
struct Payload
{
    explicit Payload(const std::vector<uint8_t>& aUnit)
        : mBuffer(LxPayloadTypeH264)
    {
        EXPECT_TRUE(mBuffer.Alloc(static_cast<uint32_t>(aUnit.size())).IsOK());
        std::memcpy(mBuffer.GetDataPointer(), aUnit.data(), aUnit.size());
        mBuffer.SetPayloadSize(static_cast<uint32_t>(aUnit.size()));
    }
    // The view is obtained from mBuffer, so it is for use while the Payload lives. Passing
    // Payload(unit).Get() straight into Process works because the temporary lasts until the end of
    // the full expression.
    const ILxH264AccessUnit* Get() const { return mBuffer.GetH264AccessUnit(); }
    LxBuffer mBuffer;
};

// How many times a decoder was created, from its progress notes.
size_t CreationCount(const LxTest::LogCapture& aLog)
{
    size_t lCount = 0;
    for (const std::string& lMessage : aLog.GetMessages())
    {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: a message that has the same words further on is not counted.
        lCount += lMessage.rfind("Creating H.264 decoder for ", 0) == 0 ? 1 : 0;
    }
    return lCount;
}

// Skips each test of the suite when the backend is absent. A skip in SetUp keeps the test body
// from running, so the bodies use MediaTest::Backend() without a check of their own.
class H264DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!LxAppUtilsLib::IsMediaFoundationAvailable())
        {
            GTEST_SKIP() << "the media backend is not built";
        }
    }
};

TEST_F(H264DecoderTest, NothingIsCreatedBeforeTheGeometryIsKnown)
{
    // Capture starts before the decoder exists, so that a creation note from its constructor would
    // be counted as well.
    LxTest::LogCapture lLog;
    LxH264Decoder lDecoder;
    LxBuffer lPicture;
    LxResult lResult = lDecoder.Retrieve(lPicture.GetImage());
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_INITIALIZED);
    EXPECT_EQ(lResult.GetDescription(), "H.264 decoder not yet initialized.");

    // Geometry with a zero side is no geometry either.
    const FakeAccessUnit lCases[] = {FakeAccessUnit({0, 0, 1, 0x65}, false),
                                     FakeAccessUnit({0, 0, 1, 0x65}, true, 640, 0)};
    for (const FakeAccessUnit& lUnit : lCases)
    {
        lResult = lDecoder.Process(&lUnit);
        EXPECT_EQ(lResult.GetCode(), LxResult::NOT_INITIALIZED);
        EXPECT_EQ(lResult.GetDescription(), "No H.264 decoder transform, not enough information to create it yet.");
    }
    EXPECT_EQ(CreationCount(lLog), 0u);
    // The refusals must also reach the log, under the name of the inner function that decides
    // about creation. Renaming that function means changing this string.
    bool lNamed = false;
    for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
    {
        lNamed = lNamed || lRecord.mFunction == "LxAppUtilsLib::H264DecoderFFmpeg::CreateIfNeeded";
    }
    EXPECT_TRUE(lNamed);
    // Missing geometry is reported through the result and the log only; the last error text stays
    // empty.
    LxString lLastError;
    lDecoder.GetLastError(lLastError);
    EXPECT_TRUE(lLastError.IsEmpty());
    EXPECT_TRUE(lDecoder.Reset().IsOK()) << "nothing to reset yet";
}

// The argument is checked before the state: this decoder was never fed, and a valid image would
// get NOT_INITIALIZED from Retrieve, yet null gives INVALID_PARAMETER.
TEST_F(H264DecoderTest, NullArgumentsAreRefused)
{
    LxH264Decoder lDecoder;
    EXPECT_EQ(lDecoder.Process(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDecoder.Retrieve(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
}

// 1920 x 1080 is coded as 1920 x 1088 with 8 lines cropped at the bottom: the
// decoder is made for the coded size and hands out the displayed one.
TEST_F(H264DecoderTest, FullHdStreamIsDecodedAtItsDisplayedSize)
{
    // Two frames are needed because only the first has parameter sets in front of it. The second
    // shows that a unit without geometry goes to the decoder that already exists.
    const Units lUnits = EncodePattern(1920, 1080, 2);
    ASSERT_EQ(lUnits.size(), 2u);
    LxTest::LogCapture lLog;
    LxH264Decoder lDecoder;
    for (uint32_t lIndex = 0; lIndex < lUnits.size(); ++lIndex)
    {
        Payload lPayload(lUnits[lIndex]);
        if (lIndex == 0)
        {
            ASSERT_TRUE(lPayload.Get()->HasGeometry());
            EXPECT_EQ(lPayload.Get()->GetCropBottom(), 8u);
        }
        ASSERT_TRUE(lDecoder.Process(lPayload.Get()).IsOK());

        LxBuffer lPicture;
        // A stale time is planted so that the check for 0 below proves that Retrieve overwrites
        // it, rather than finding the initial value of a new buffer.
        EXPECT_TRUE(lPicture.SetTimestamp(12345).IsOK());
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
        // The image was never allocated by the test, so Retrieve chose its size and type: the
        // displayed 1080 lines, not the coded 1088, and BGRa8 as the default.
        EXPECT_EQ(lPicture.GetImage()->GetWidth(), 1920u);
        EXPECT_EQ(lPicture.GetImage()->GetHeight(), 1080u);
        EXPECT_EQ(lPicture.GetImage()->GetPixelType(), LxPixelBGRa8);
        EXPECT_EQ(lPicture.GetTimestamp(), 0u) << "the access units carry time 0";
        // Encoding is lossy, so the picture is held against the pattern by a PSNR bound instead of
        // byte equality. lIndex picks the pattern frame, so a picture delivered out of turn is
        // compared with the wrong one.
        EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), lIndex, 1920, 1080), 35.0);
    }
    EXPECT_EQ(CreationCount(lLog), 1u);
    EXPECT_EQ(lLog.Count("Creating H.264 decoder for 1920 x 1088"), 1u) << "made for the coded size";
}

TEST_F(H264DecoderTest, DecoderIsCreatedAgainWhenTheGeometryChanges)
{
    const Units lSmall = EncodePattern(320, 240, 2);
    const Units lLarge = EncodePattern(640, 480, 1);
    ASSERT_EQ(lSmall.size(), 2u);
    ASSERT_EQ(lLarge.size(), 1u);
    LxTest::LogCapture lLog;
    LxH264Decoder lDecoder;
    // One buffer serves both sizes. After the change it still holds a 320 x 240 image, which
    // Retrieve has to replace with one of 640 x 480.
    LxBuffer lPicture;
    for (const std::vector<uint8_t>& lUnit : lSmall)
    {
        ASSERT_TRUE(lDecoder.Process(Payload(lUnit).Get()).IsOK());
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    }
    EXPECT_EQ(CreationCount(lLog), 1u);
    ASSERT_TRUE(lDecoder.Process(Payload(lLarge[0]).Get()).IsOK());
    // The new decoder is made inside Process, before any Retrieve: the count is 1 after both small
    // units and 2 as soon as the large one is taken.
    EXPECT_EQ(CreationCount(lLog), 2u);
    EXPECT_EQ(lLog.Count("Creating H.264 decoder for 640 x 480"), 1u);
    ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    EXPECT_EQ(lPicture.GetImage()->GetWidth(), 640u);
    EXPECT_EQ(lPicture.GetImage()->GetHeight(), 480u);
    EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 640, 480), 35.0);
}

// Left and top crops select the displayed picture inside the coded one, at
// even offsets (the 4:2:0 crop units) and at odd ones (a 4:4:4 stream).
TEST_F(H264DecoderTest, LeftAndTopCropsSelectTheDisplayedPicture)
{
    if (!MediaTest::HasTool("ffmpeg"))
    {
        GTEST_SKIP() << "the ffmpeg command line writes the crops into the streams";
    }
    MediaTest::TempFolder lFolder;
    struct Case
    {
        const char* mFormat;
        uint32_t mLeft;
        uint32_t mTop;
        uint32_t mRight;
        uint32_t mBottom;
    };
    // Crops in a 4:2:0 stream can only be even, because one chroma sample covers two pixels in
    // each direction. The odd offsets 3 and 5 therefore need 4:4:4, where chroma has full
    // resolution.
    for (const Case& lCase : {Case{"yuv420p", 16, 8, 8, 4}, Case{"yuv444p", 3, 5, 1, 0}})
    {
        const Units lUnits = EncodeCropped(lFolder, 320, 240, lCase.mFormat, lCase.mLeft, lCase.mTop, lCase.mRight,
                                           lCase.mBottom);
        ASSERT_EQ(lUnits.size(), 1u) << lCase.mFormat;
        // The displayed size is what the crops leave: 320 - 16 - 8 = 296 by 240 - 8 - 4 = 228 for
        // the first case, 320 - 3 - 1 = 316 by 240 - 5 - 0 = 235 for the second.
        const uint32_t lWidth = 320 - lCase.mLeft - lCase.mRight;
        const uint32_t lHeight = 240 - lCase.mTop - lCase.mBottom;
        Payload lPayload(lUnits[0]);
        ASSERT_TRUE(lPayload.Get()->HasGeometry());
        EXPECT_EQ(lPayload.Get()->GetCropLeft(), lCase.mLeft);
        EXPECT_EQ(lPayload.Get()->GetCropTop(), lCase.mTop);
        LxH264Decoder lDecoder;
        ASSERT_TRUE(lDecoder.Process(lPayload.Get()).IsOK());
        LxBuffer lPicture;
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
        ASSERT_EQ(lPicture.GetImage()->GetWidth(), lWidth);
        ASSERT_EQ(lPicture.GetImage()->GetHeight(), lHeight);
        EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240, lCase.mLeft, lCase.mTop), 33.0)
            << lCase.mFormat;
        // Comparing against the pattern at offset 0,0 has to fail clearly. Without this the check
        // above would prove little, since a smooth pattern might score well at the wrong offset
        // too.
        EXPECT_LT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240, 0, 0), 30.0) << "not the unshifted picture";
    }
}

// An access unit whose geometry is not the one its own sequence parameter
// set declares is refused before anything is created: no decoder, and the
// caller's image is never allocated for the size it claims.
TEST_F(H264DecoderTest, AccessUnitThatLiesAboutItsGeometryIsRefused)
{
    const Units lUnits = EncodePattern(320, 240, 2);
    ASSERT_EQ(lUnits.size(), 2u);
    std::vector<uint8_t> lRandom(400);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t lSeed = 5;
    for (uint8_t& lByte : lRandom)
    {
        // The unsigned product wraps modulo 2^32, which is well defined. The top byte is used
        // because the low bits of such a generator repeat after a short period.
        lSeed = lSeed * 1103515245 + 12345;
        lByte = static_cast<uint8_t>(lSeed >> 24);
    }
    // Each case breaks the match in another way: a size far above the real 320 x 240, the right
    // size with a crop the stream does not declare, a real frame with no parameter set to compare
    // against, and bytes that are no stream at all.
    const FakeAccessUnit lCases[] = {
        FakeAccessUnit(lUnits[0], true, 8192, 8192),
        FakeAccessUnit(lUnits[0], true, 320, 240, 0, 16, 0, 0),
        FakeAccessUnit(lUnits[1], true, 320, 240), // a frame without SPS
        FakeAccessUnit(lRandom, true, 320, 240),
    };
    for (const FakeAccessUnit& lUnit : lCases)
    {
        LxTest::LogCapture lLog;
        LxH264Decoder lDecoder;
        const LxResult lResult = lDecoder.Process(&lUnit);
        // A wrong claim is told apart from a missing one: units that state no geometry get
        // NOT_INITIALIZED instead.
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_NE(std::string(lResult.GetDescription().GetAscii()).find("is not that of its sequence parameter set"),
                  std::string::npos);
        EXPECT_EQ(CreationCount(lLog), 0u);
        LxBuffer lPicture;
        EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::NOT_INITIALIZED);
        EXPECT_EQ(lPicture.GetImage()->GetDataPointer(), nullptr) << "nothing allocated";
    }
    // The true geometry is taken.
    const FakeAccessUnit lTrue(lUnits[0], true, 320, 240);
    // These are the same bytes as in the first case, now with their real size, so it was the claim
    // that was refused and not the data.
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(&lTrue).IsOK());
}

// One pass from the decoder's planes into the caller's image gives, for
// every pixel type the picture converts into, exactly what converting the
// picture as YCbCr422_8 gives; and that YCbCr422_8 picture is ffmpeg's
// decoded 4:2:0 picture, each chroma line serving its two lines.
TEST_F(H264DecoderTest, OnePassOutputEqualsTheConvertedPicture)
{
    if (!MediaTest::HasTool("ffmpeg"))
    {
        GTEST_SKIP() << "the ffmpeg command line makes and decodes the streams";
    }
    MediaTest::TempFolder lFolder;
    struct Case
    {
        uint32_t mWidth;
        uint32_t mHeight;
        uint32_t mLeft;
        uint32_t mTop;
        uint32_t mRight;
        uint32_t mBottom;
    };
    // Each type here is one that Retrieve must fill directly when the caller has allocated it. A
    // type that it replaced with BGRa8 would fail the pixel type check further down.
    const LxPixelType lTypes[] = {LxPixelBGRa8,        LxPixelRGBa8,          LxPixelRGB8,         LxPixelBGR8,
                                  LxPixelMono8,        LxPixelMono16,         LxPixelRGB16,        LxPixelYCbCr422_8,
                                  LxPixelYUV422_8,     LxPixelYCbCr422_8_CbYCrY, LxPixelYUV422_8_UYVY};
    // The cases cover no crop, crops on all four sides, and the usual full HD layout with 8 lines
    // cut at the bottom. All offsets are even, as 4:2:0 requires.
    for (const Case& lCase : {Case{320, 240, 0, 0, 0, 0}, Case{320, 240, 16, 8, 8, 4}, Case{1920, 1088, 0, 0, 0, 8}})
    {
        const std::string lName = std::to_string(lCase.mWidth) + "x" + std::to_string(lCase.mHeight) + " crops " +
                                  std::to_string(lCase.mLeft) + "," + std::to_string(lCase.mTop) + "," +
                                  std::to_string(lCase.mRight) + "," + std::to_string(lCase.mBottom);
        const Units lUnits = EncodeCropped(lFolder, lCase.mWidth, lCase.mHeight, "yuv420p", lCase.mLeft, lCase.mTop,
                                           lCase.mRight, lCase.mBottom, 2);
        ASSERT_EQ(lUnits.size(), 2u) << lName;
        const uint32_t lWidth = lCase.mWidth - lCase.mLeft - lCase.mRight;
        const uint32_t lHeight = lCase.mHeight - lCase.mTop - lCase.mBottom;

        // ffmpeg's own decode of the whole coded picture, cropped here.
        const std::string lPlanesFile = lFolder.File("planes.yuv");
        int lCode = -1;
        // ignorecrop makes ffmpeg write the whole coded picture, so the planes can be indexed with
        // coded coordinates and the crop is applied by this test rather than by the tool it
        // compares with.
        MediaTest::Run("ffmpeg -v error -y -flags2 +ignorecrop -i " + MediaTest::Quote(lFolder.File("cropped.h264")) +
                           " -f rawvideo -pix_fmt yuv420p " + MediaTest::Quote(lPlanesFile),
                       &lCode);
        ASSERT_EQ(lCode, 0);
        const std::vector<uint8_t> lPlanes = MediaTest::ReadFile(lPlanesFile);
        const size_t lChromaWidth = lCase.mWidth / 2;
        // A 4:2:0 frame has a full luma plane and two chroma planes of half the width and half the
        // height: 320 x 240 gives 76800 + 2 x 19200 = 115200 bytes.
        const size_t lFrameBytes = size_t(lCase.mWidth) * lCase.mHeight * 3 / 2;
        ASSERT_EQ(lPlanes.size(), 2 * lFrameBytes) << lName;

        LxH264Decoder lDecoder;
        for (size_t lFrame = 0; lFrame < lUnits.size(); ++lFrame)
        {
            ASSERT_TRUE(lDecoder.Process(Payload(lUnits[lFrame]).Get()).IsOK());
            LxBuffer lPacked;
            // Allocating the image as YCbCr422_8 beforehand makes Retrieve fill that type; an
            // empty image would come back as BGRa8.
            ASSERT_TRUE(lPacked.GetImage()->Alloc(lWidth, lHeight, LxPixelYCbCr422_8).IsOK());
            ASSERT_TRUE(lDecoder.Retrieve(lPacked.GetImage()).IsOK()) << lName;
            const uint8_t* lY = lPlanes.data() + lFrame * lFrameBytes;
            // The planes follow one another as Y, Cb, Cr. For 320 x 240, Cb starts 76800 bytes
            // into the frame and Cr at 96000.
            const uint8_t* lCb = lY + size_t(lCase.mWidth) * lCase.mHeight;
            const uint8_t* lCr = lCb + lChromaWidth * (lCase.mHeight / 2);
            size_t lDifferent = 0;
            for (uint32_t lLine = 0; lLine < lHeight; ++lLine)
            {
                const uint8_t* lOut = lPacked.GetImage()->GetDataPointer() + size_t(lLine) * lPacked.GetImage()->GetLinePitch();
                for (uint32_t lX = 0; lX < lWidth; ++lX)
                {
                    const size_t lCodedX = lCase.mLeft + lX;
                    const size_t lCodedLine = lCase.mTop + lLine;
                    const uint8_t lChroma = ((lX % 2 == 0) ? lCb : lCr)[(lCodedLine / 2) * lChromaWidth + lCodedX / 2];
                    // Mismatches are summed, each comparison adding 0 or 1, so a wrong picture
                    // gives one failure with a count instead of one failure per pixel.
                    lDifferent += lOut[lX * 2] != lY[lCodedLine * lCase.mWidth + lCodedX];
                    lDifferent += lOut[lX * 2 + 1] != lChroma;
                }
            }
            EXPECT_EQ(lDifferent, 0u) << lName << " frame " << lFrame << ": the decoded picture, as YCbCr422_8";

            for (const LxPixelType lType : lTypes)
            {
                LxBuffer lExpected;
                ASSERT_TRUE(lExpected.GetImage()->Alloc(lWidth, lHeight, lType).IsOK());
                LxBufferConverter lConverter(1);
                // The reference goes through the packed picture just checked against ffmpeg, so a
                // difference found below points at the direct path and not at the decoding.
                ASSERT_TRUE(lConverter.Convert(&lPacked, &lExpected, false, false).IsOK());

                // The same picture again, straight into this type.
                LxH264Decoder lAgain;
                // A picture is handed out once, so every type needs a decoder of its own. It is
                // fed from unit 0 because a later frame may be predicted from earlier ones and
                // carries no guarantee of decoding alone.
                for (size_t lUnit = 0; lUnit <= lFrame; ++lUnit)
                {
                    ASSERT_TRUE(lAgain.Process(Payload(lUnits[lUnit]).Get()).IsOK());
                    LxBuffer lPicture;
                    ASSERT_TRUE(lPicture.GetImage()->Alloc(lWidth, lHeight, lType).IsOK());
                    // Retrieving after every unit, also those not compared, keeps pictures from
                    // piling up; with a second one waiting the result would be OUTPUT_INCOMPLETE
                    // rather than OK.
                    ASSERT_TRUE(lAgain.Retrieve(lPicture.GetImage()).IsOK());
                    ASSERT_EQ(lPicture.GetImage()->GetPixelType(), lType) << "filled as it is";
                    if (lUnit == lFrame)
                    {
                        const LxImage& lGot = *lPicture.GetImage();
                        const LxImage& lWant = *lExpected.GetImage();
                        // Equal sizes are asserted first, so that memcmp cannot read beyond the
                        // smaller image.
                        ASSERT_EQ(lGot.GetImageSize(), lWant.GetImageSize());
                        EXPECT_EQ(std::memcmp(lGot.GetDataPointer(), lWant.GetDataPointer(), lWant.GetImageSize()), 0)
                            << lName << " frame " << lFrame << " into "
                            << LxImage::PixelTypeToString(lType).GetAscii();
                    }
                }
            }
        }
    }
}

// Which caller images are filled as they are, reallocated or refused.
TEST_F(H264DecoderTest, CallerImagesAreUsedReallocatedOrRefused)
{
    const Units lUnits = EncodePattern(320, 240, 5);
    ASSERT_EQ(lUnits.size(), 5u);
    LxH264Decoder lDecoder;
    size_t lNext = 0;
    // Each section below takes exactly one unit, so the sections use pattern frames 0 to 4 in
    // order, and at() throws if one is added without encoding more. A failed ASSERT in here leaves
    // only the lambda, not the test.
    auto lFeed = [&] { ASSERT_TRUE(lDecoder.Process(Payload(lUnits.at(lNext++)).Get()).IsOK()); };

    // YCbCr422_8 of the displayed size: kept, filled in its own format.
    lFeed();
    LxBuffer lYuv;
    ASSERT_TRUE(lYuv.GetImage()->Alloc(320, 240, LxPixelYCbCr422_8).IsOK());
    // The address is kept to prove that the image was filled in place: a reallocation would
    // normally move it.
    const uint8_t* lYuvData = lYuv.GetImage()->GetDataPointer();
    ASSERT_TRUE(lDecoder.Retrieve(lYuv.GetImage()).IsOK());
    EXPECT_EQ(lYuv.GetImage()->GetDataPointer(), lYuvData);
    EXPECT_EQ(lYuv.GetImage()->GetPixelType(), LxPixelYCbCr422_8);
    // Luma of the top and bottom lines follows the pattern's green ramp.
    EXPECT_LT(lYuvData[0], lYuvData[239 * 640]);

    // Attached BGRa8 of the displayed size: filled in place.
    lFeed();
    std::vector<uint8_t> lMemory(320 * 240 * 4, 0);
    LxBuffer lAttached;
    ASSERT_TRUE(lAttached.GetImage()->Attach(lMemory.data(), 320, 240, LxPixelBGRa8).IsOK());
    ASSERT_TRUE(lDecoder.Retrieve(lAttached.GetImage()).IsOK());
    EXPECT_GT(MediaTest::PatternPsnr(*lAttached.GetImage(), 1, 320, 240), 35.0);

    // Attached memory of another size: refused, untouched.
    lFeed();
    // Filled with 7 so that even a partial write into the refused image shows in the comparison
    // below.
    std::vector<uint8_t> lSmall(100 * 100 * 4, 7);
    LxBuffer lWrong;
    ASSERT_TRUE(lWrong.GetImage()->Attach(lSmall.data(), 100, 100, LxPixelBGRa8).IsOK());
    const LxResult lRefused = lDecoder.Retrieve(lWrong.GetImage());
    EXPECT_EQ(lRefused.GetCode(), LxResult::INVALID_IMAGE_SIZE);
    EXPECT_EQ(lRefused.GetDescription(), "Invalid image size, attached buffer: cannot re-alloc.");
    EXPECT_EQ(lSmall, std::vector<uint8_t>(100 * 100 * 4, 7));

    // Owned memory of another type: reallocated to BGRa8.
    lFeed();
    LxBuffer lMono;
    ASSERT_TRUE(lMono.GetImage()->Alloc(64, 64, LxPixelMono8).IsOK());
    // Plain OK also shows that the refused picture is no longer queued: if it still waited along
    // with this one, the answer would be OUTPUT_INCOMPLETE.
    ASSERT_TRUE(lDecoder.Retrieve(lMono.GetImage()).IsOK());
    EXPECT_EQ(lMono.GetImage()->GetPixelType(), LxPixelBGRa8);
    EXPECT_EQ(lMono.GetImage()->GetWidth(), 320u);

    // A free-standing image, which belongs to no buffer.
    lFeed();
    LxImage lFree;
    ASSERT_TRUE(lDecoder.Retrieve(&lFree).IsOK());
    EXPECT_GT(MediaTest::PatternPsnr(lFree, 4, 320, 240), 35.0);
}

// Without a picture ready Retrieve answers MEDIA_FRAMEWORK_ERROR, logs
// nothing and leaves the image alone; Reset drops what the decoder holds.
TEST_F(H264DecoderTest, RetrieveWithoutAPictureAndReset)
{
    const Units lUnits = EncodePattern(320, 240, 3);
    ASSERT_EQ(lUnits.size(), 3u);
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(Payload(lUnits[0]).Get()).IsOK());
    LxBuffer lPicture;
    ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    // Address and first byte are remembered to show later that a Retrieve without a picture
    // neither reallocates nor writes.
    const uint8_t* lData = lPicture.GetImage()->GetDataPointer();
    const uint8_t lFirstByte = lData[0];
    {
        // The capture is limited to this one call. Polling for a picture that is not there yet is
        // an ordinary event, so it must not fill the log.
        LxTest::LogCapture lLog;
        EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::MEDIA_FRAMEWORK_ERROR);
        EXPECT_TRUE(lLog.GetRecords().empty());
    }
    EXPECT_EQ(lPicture.GetImage()->GetDataPointer(), lData);
    EXPECT_EQ(lData[0], lFirstByte);

    ASSERT_TRUE(lDecoder.Process(Payload(lUnits[1]).Get()).IsOK());
    // Unit 1 has been decoded but not retrieved, so there is a picture for Reset to drop.
    ASSERT_TRUE(lDecoder.Reset().IsOK());
    // MEDIA_FRAMEWORK_ERROR and not NOT_INITIALIZED: the decoder itself is still there after
    // Reset, only its pictures are gone.
    EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::MEDIA_FRAMEWORK_ERROR);
}

// Two access units fed before one Retrieve: both pictures come out, the
// first with the note that another one waits.
TEST_F(H264DecoderTest, WaitingPicturesAreDeliveredOneByOne)
{
    const Units lUnits = EncodePattern(320, 240, 2);
    ASSERT_EQ(lUnits.size(), 2u);
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(Payload(lUnits[0]).Get()).IsOK());
    ASSERT_TRUE(lDecoder.Process(Payload(lUnits[1]).Get()).IsOK());
    LxBuffer lPicture;
    // OUTPUT_INCOMPLETE still delivers a picture, as the next check shows. A caller that drains
    // the decoder has to accept it along with OK, or it loses this frame.
    EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::OUTPUT_INCOMPLETE);
    EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240), 35.0);
    EXPECT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 1, 320, 240), 35.0);
    EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::MEDIA_FRAMEWORK_ERROR);
}

// Without low latency the pictures come later; the end of the stream gives
// out every one of them, in order.
TEST_F(H264DecoderTest, EndOfStreamDeliversEveryPicture)
{
    constexpr uint32_t kFrames = 12;
    const Units lUnits = EncodePattern(320, 240, kFrames);
    for (const bool lLowLatency : {true, false})
    {
        LxH264Decoder lDecoder;
        // Set before the first Process, because the decoder is created there.
        lDecoder.SetLowLatencyEnabled(lLowLatency);
        EXPECT_EQ(lDecoder.GetLowLatencyEnabled(), lLowLatency);
        uint32_t lDelivered = 0;
        LxBuffer lPicture;
        // Runs until a result is neither OK nor OUTPUT_INCOMPLETE. lDelivered serves as the
        // expected pattern frame too, so a skipped or swapped picture fails the PSNR check.
        auto lDrain = [&] {
            for (LxResult lResult = lDecoder.Retrieve(lPicture.GetImage());
                 lResult.IsOK() || lResult.GetCode() == LxResult::OUTPUT_INCOMPLETE;
                 lResult = lDecoder.Retrieve(lPicture.GetImage()))
            {
                EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), lDelivered, 320, 240), 35.0);
                ++lDelivered;
            }
        };
        for (const std::vector<uint8_t>& lUnit : lUnits)
        {
            ASSERT_TRUE(lDecoder.Process(Payload(lUnit).Get()).IsOK());
            const uint32_t lBefore = lDelivered;
            lDrain();
            // Only low latency promises one picture per unit; in the other mode the test leaves
            // open when they come and counts them at the end.
            if (lLowLatency)
            {
                EXPECT_EQ(lDelivered, lBefore + 1) << "every picture at once";
            }
        }
        // An empty unit without geometry marks the end of the stream. It is accepted because the
        // decoder already exists, and the drain after it collects what was held back.
        const FakeAccessUnit lEnd({}, false);
        ASSERT_TRUE(lDecoder.Process(&lEnd).IsOK());
        lDrain();
        EXPECT_EQ(lDelivered, kFrames) << "low latency " << lLowLatency;
    }
}

// Streams of every chroma format and of 10 bits per sample decode to the
// picture that was encoded (the reference passes through the same chroma
// format without compression).
TEST_F(H264DecoderTest, StreamsOfOtherChromaFormatsAndDepthsDecode)
{
    if (!MediaTest::HasTool("ffmpeg"))
    {
        GTEST_SKIP() << "the ffmpeg command line makes these streams";
    }
    MediaTest::TempFolder lFolder;
    // Both ffmpeg commands generate the same three synthetic frames from this source, so the
    // reference needs no decoding of the stream under test.
    const std::string lSource = " -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3 ";
    for (const char* lFormat : {"yuv422p", "yuv444p", "yuv420p10le", "gray"})
    {
        const std::string lStream = lFolder.File(std::string(lFormat) + ".h264");
        const std::string lReference = lFolder.File(std::string(lFormat) + ".bgra");
        int lCode = -1;
        // A quantizer of 0 keeps the compression loss minimal, so what remains in the comparison
        // comes mainly from colour conversion.
        MediaTest::Run("ffmpeg -v error -y" + lSource + "-c:v libx264 -qp 0 -pix_fmt " + lFormat +
                           " -bsf:v h264_metadata=aud=insert -f h264 " + MediaTest::Quote(lStream),
                       &lCode);
        ASSERT_EQ(lCode, 0) << lFormat;
        MediaTest::Run("ffmpeg -v error -y" + lSource + "-vf format=" + lFormat + ",format=bgra -f rawvideo " +
                           MediaTest::Quote(lReference),
                       &lCode);
        ASSERT_EQ(lCode, 0) << lFormat;
        const Units lUnits = MediaTest::SplitAtDelimiters(MediaTest::ReadFile(lStream));
        const std::vector<uint8_t> lPictures = MediaTest::ReadFile(lReference);
        ASSERT_EQ(lUnits.size(), 3u) << lFormat;
        ASSERT_EQ(lPictures.size(), 3u * 320 * 240 * 4) << lFormat;

        LxH264Decoder lDecoder;
        for (size_t lIndex = 0; lIndex < lUnits.size(); ++lIndex)
        {
            Payload lPayload(lUnits[lIndex]);
            ASSERT_TRUE(lDecoder.Process(lPayload.Get()).IsOK()) << lFormat;
            LxBuffer lPicture;
            ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK()) << lFormat;
            ASSERT_EQ(lPicture.GetImage()->GetWidth(), 320u);
            ASSERT_EQ(lPicture.GetImage()->GetHeight(), 240u);
            LxImage lExpected;
            // Attach takes a non-const pointer, hence the cast; the image is only read here. Frame
            // lIndex starts at lIndex * 307200, the bytes of one 320 x 240 BGRA picture.
            ASSERT_TRUE(lExpected.Attach(const_cast<uint8_t*>(lPictures.data()) + lIndex * 320 * 240 * 4, 320, 240,
                                         LxPixelBGRa8)
                            .IsOK());
            EXPECT_GT(MediaTest::ImagePsnr(*lPicture.GetImage(), lExpected), 30.0) << lFormat << " frame " << lIndex;
        }
    }
}

// An access unit larger than 1 MiB (a picture followed by filler data) is
// taken whole.
TEST_F(H264DecoderTest, LargeAccessUnitIsTakenWhole)
{
    const Units lUnits = EncodePattern(320, 240, 1);
    std::vector<uint8_t> lLarge = lUnits.at(0);
    lLarge.insert(lLarge.end(), {0, 0, 0, 1, 0x0C});
    // 1536 * 1024 = 1572864 bytes, well over 1 MiB (1048576). A run of 0xFF has no zero bytes, so
    // no start code can appear inside the filler.
    lLarge.insert(lLarge.end(), 1536 * 1024, 0xFF);
    lLarge.push_back(0x80);
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(Payload(lLarge).Get()).IsOK());
    LxBuffer lPicture;
    ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240), 35.0);
}

// Random bytes never crash the decoder: each gives a result, and no picture.
TEST_F(H264DecoderTest, RandomBytesGiveResultsNotCrashes)
{
    // A real unit comes first to create the decoder. Without it the random units, which state no
    // geometry, would be turned away before reaching it.
    const Units lUnits = EncodePattern(320, 240, 1);
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(Payload(lUnits.at(0)).Get()).IsOK());
    uint32_t lSeed = 99;
    for (uint32_t lRound = 0; lRound < 50; ++lRound)
    {
        // Sizes grow from 1 byte in round 0 to 1 + 49 * 97 = 4754 in the last round.
        std::vector<uint8_t> lBytes(1 + lRound * 97);
        for (uint8_t& lByte : lBytes)
        {
            lSeed = lSeed * 1103515245 + 12345;
            lByte = static_cast<uint8_t>(lSeed >> 24);
        }
        // Even rounds get a start code so that the bytes after it are parsed as a unit; odd rounds
        // stay raw. Round 0 has a single byte, and the size test keeps the three writes inside the
        // vector.
        if (lRound % 2 == 0 && lBytes.size() > 4)
        {
            lBytes[0] = 0;
            lBytes[1] = 0;
            lBytes[2] = 1;
        }
        const FakeAccessUnit lUnit(lBytes, false);
        const LxResult lResult = lDecoder.Process(&lUnit);
        // Random data may happen to be accepted or skipped, so both OK and a decoder error are
        // fine; any other code is not.
        EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::MEDIA_FRAMEWORK_ERROR);
        LxBuffer lPicture;
        const LxResult lRetrieved = lDecoder.Retrieve(lPicture.GetImage());
        // Bad input must not cost the decoder that the first unit created.
        EXPECT_NE(lRetrieved.GetCode(), LxResult::NOT_INITIALIZED);
    }
}

} // namespace
