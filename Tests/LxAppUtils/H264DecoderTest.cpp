#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>

#include "Mp4WriterTestSupport.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <cstring>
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
    LxMediaEncoderSettings lSettings = {aWidth, aHeight, 30, 1, 4000000, "veryfast", "zerolatency", 60, 0, LX_MEDIA_MP4_LAYOUT_STANDARD};
    LxMediaEncoder* lEncoder = nullptr;
    EXPECT_GE(lBackend->EncoderCreate(&lSettings, &lEncoder, nullptr), 0);
    Units lUnits;
    LxBuffer lFrame;
    for (uint32_t lIndex = 0; lEncoder != nullptr && lIndex < aFrames; ++lIndex)
    {
        MediaTest::MakeFrame(lFrame, aWidth, aHeight, lIndex, 0);
        LxMediaPacket lPacket = {};
        EXPECT_GE(lBackend->EncoderEncode(lEncoder, lFrame.GetImage()->GetDataPointer(), aWidth * 4, &lPacket, nullptr),
                  0);
        EXPECT_GT(lPacket.mSize, 0u) << "one access unit per frame";
        lUnits.emplace_back(lPacket.mData, lPacket.mData + lPacket.mSize);
    }
    lBackend->EncoderDestroy(lEncoder);
    return lUnits;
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
    const ILxH264AccessUnit* Get() const { return mBuffer.GetH264AccessUnit(); }
    LxBuffer mBuffer;
};

// How many times a decoder was created, from its progress notes.
size_t CreationCount(const LxTest::LogCapture& aLog)
{
    size_t lCount = 0;
    for (const std::string& lMessage : aLog.GetMessages())
    {
        lCount += lMessage.rfind("Creating H.264 decoder for ", 0) == 0 ? 1 : 0;
    }
    return lCount;
}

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
    bool lNamed = false;
    for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
    {
        lNamed = lNamed || lRecord.mFunction == "LxAppUtilsLib::H264DecoderFFmpeg::CreateIfNeeded";
    }
    EXPECT_TRUE(lNamed);
    LxString lLastError;
    lDecoder.GetLastError(lLastError);
    EXPECT_TRUE(lLastError.IsEmpty());
    EXPECT_TRUE(lDecoder.Reset().IsOK()) << "nothing to reset yet";
}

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
        lPicture.SetTimestamp(12345);
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
        EXPECT_EQ(lPicture.GetImage()->GetWidth(), 1920u);
        EXPECT_EQ(lPicture.GetImage()->GetHeight(), 1080u);
        EXPECT_EQ(lPicture.GetImage()->GetPixelType(), LxPixelBGRa8);
        EXPECT_EQ(lPicture.GetTimestamp(), 0u) << "the access units carry time 0";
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
    LxBuffer lPicture;
    for (const std::vector<uint8_t>& lUnit : lSmall)
    {
        ASSERT_TRUE(lDecoder.Process(Payload(lUnit).Get()).IsOK());
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    }
    EXPECT_EQ(CreationCount(lLog), 1u);
    ASSERT_TRUE(lDecoder.Process(Payload(lLarge[0]).Get()).IsOK());
    EXPECT_EQ(CreationCount(lLog), 2u);
    EXPECT_EQ(lLog.Count("Creating H.264 decoder for 640 x 480"), 1u);
    ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
    EXPECT_EQ(lPicture.GetImage()->GetWidth(), 640u);
    EXPECT_EQ(lPicture.GetImage()->GetHeight(), 480u);
    EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 640, 480), 35.0);
}

// Left and top crops select the displayed picture inside the coded one, at
// even offsets (the usual 4:2:0 crop units) and at odd ones.
TEST_F(H264DecoderTest, LeftAndTopCropsSelectTheDisplayedPicture)
{
    const Units lUnits = EncodePattern(320, 240, 1);
    ASSERT_EQ(lUnits.size(), 1u);
    struct Case
    {
        uint32_t mLeft;
        uint32_t mTop;
        uint32_t mRight;
        uint32_t mBottom;
    };
    // The stream is coded at 320 x 240; the geometry claims these crops.
    for (const Case& lCase : {Case{16, 8, 8, 4}, Case{3, 5, 1, 0}})
    {
        const uint32_t lWidth = 320 - lCase.mLeft - lCase.mRight;
        const uint32_t lHeight = 240 - lCase.mTop - lCase.mBottom;
        const FakeAccessUnit lUnit(lUnits[0], true, lWidth, lHeight, lCase.mTop, lCase.mLeft, lCase.mBottom,
                                   lCase.mRight);
        LxH264Decoder lDecoder;
        ASSERT_TRUE(lDecoder.Process(&lUnit).IsOK());
        LxBuffer lPicture;
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
        ASSERT_EQ(lPicture.GetImage()->GetWidth(), lWidth);
        ASSERT_EQ(lPicture.GetImage()->GetHeight(), lHeight);
        EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240, lCase.mLeft, lCase.mTop), 33.0)
            << lCase.mLeft << "," << lCase.mTop;
        EXPECT_LT(MediaTest::PatternPsnr(*lPicture.GetImage(), 0, 320, 240, 0, 0), 30.0) << "not the unshifted picture";
    }
}

// A geometry larger than the decoded picture is refused, never read past it.
TEST_F(H264DecoderTest, GeometryLargerThanThePictureIsRefused)
{
    const Units lUnits = EncodePattern(320, 240, 1);
    const FakeAccessUnit lUnit(lUnits.at(0), true, 640, 480);
    LxH264Decoder lDecoder;
    ASSERT_TRUE(lDecoder.Process(&lUnit).IsOK());
    LxBuffer lPicture;
    EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::GENERIC_ERROR);
}

// Which caller images are filled as they are, reallocated or refused.
TEST_F(H264DecoderTest, CallerImagesAreUsedReallocatedOrRefused)
{
    const Units lUnits = EncodePattern(320, 240, 5);
    ASSERT_EQ(lUnits.size(), 5u);
    LxH264Decoder lDecoder;
    size_t lNext = 0;
    auto lFeed = [&] { ASSERT_TRUE(lDecoder.Process(Payload(lUnits.at(lNext++)).Get()).IsOK()); };

    // YCbCr422_8 of the displayed size: kept, filled in its own format.
    lFeed();
    LxBuffer lYuv;
    ASSERT_TRUE(lYuv.GetImage()->Alloc(320, 240, LxPixelYCbCr422_8).IsOK());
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
    const uint8_t* lData = lPicture.GetImage()->GetDataPointer();
    const uint8_t lFirstByte = lData[0];
    {
        LxTest::LogCapture lLog;
        EXPECT_EQ(lDecoder.Retrieve(lPicture.GetImage()).GetCode(), LxResult::MEDIA_FRAMEWORK_ERROR);
        EXPECT_TRUE(lLog.GetRecords().empty());
    }
    EXPECT_EQ(lPicture.GetImage()->GetDataPointer(), lData);
    EXPECT_EQ(lData[0], lFirstByte);

    ASSERT_TRUE(lDecoder.Process(Payload(lUnits[1]).Get()).IsOK());
    ASSERT_TRUE(lDecoder.Reset().IsOK());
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
        lDecoder.SetLowLatencyEnabled(lLowLatency);
        EXPECT_EQ(lDecoder.GetLowLatencyEnabled(), lLowLatency);
        uint32_t lDelivered = 0;
        LxBuffer lPicture;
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
            if (lLowLatency)
            {
                EXPECT_EQ(lDelivered, lBefore + 1) << "every picture at once";
            }
        }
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
    const std::string lSource = " -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3 ";
    for (const char* lFormat : {"yuv422p", "yuv444p", "yuv420p10le", "gray"})
    {
        const std::string lStream = lFolder.File(std::string(lFormat) + ".h264");
        const std::string lReference = lFolder.File(std::string(lFormat) + ".bgra");
        int lCode = -1;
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
    LxH264Decoder lDecoder;
    uint32_t lSeed = 99;
    for (uint32_t lRound = 0; lRound < 50; ++lRound)
    {
        std::vector<uint8_t> lBytes(1 + lRound * 97);
        for (uint8_t& lByte : lBytes)
        {
            lSeed = lSeed * 1103515245 + 12345;
            lByte = static_cast<uint8_t>(lSeed >> 24);
        }
        if (lRound % 2 == 0 && lBytes.size() > 4)
        {
            lBytes[0] = 0;
            lBytes[1] = 0;
            lBytes[2] = 1;
        }
        const FakeAccessUnit lUnit(lBytes, true, 320, 240);
        const LxResult lResult = lDecoder.Process(&lUnit);
        EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::MEDIA_FRAMEWORK_ERROR);
        LxBuffer lPicture;
        const LxResult lRetrieved = lDecoder.Retrieve(lPicture.GetImage());
        EXPECT_NE(lRetrieved.GetCode(), LxResult::NOT_INITIALIZED);
    }
}

} // namespace
