// lxsrc on the virtual camera, in the test's own process: negotiation and
// contents for every format, buffers lent without copies and all given back,
// num-buffers, time stamps and their meta, failed frames, errors, and many
// starts and stops.

#include "GstTestSupport.h"
#include "Session.h"

#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImage.h>
#include <LxVirtualCamera/LxVirtualPattern.h>
#include "Fixtures/Watchdog.h"

#include <gst/video/video.h>
#include <gmock/gmock.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using LxGstTest::TestPipeline;
using testing::HasSubstr;

// Frames as fast as the element takes them, their time stamps spaced at the
// frame rate: no test waits for the camera's clock.
constexpr const char* kFast = "features=FrameDelivery=AsFastAsQueued";

struct SampleDeleter
{
    void operator()(GstSample* aSample) const { gst_sample_unref(aSample); }
};
using Sample = std::unique_ptr<GstSample, SampleDeleter>;

// The custom meta's field, 0 when the buffer has none.
guint64 FrameMetaField(GstBuffer* aBuffer, const char* aField)
{
    GstCustomMeta* lMeta = gst_buffer_get_custom_meta(aBuffer, "LxFrameMeta");
    guint64 lValue = 0;
    if (lMeta != nullptr)
    {
        (void)gst_structure_get_uint64(gst_custom_meta_get_structure(lMeta), aField, &lValue);
    }
    return lValue;
}

// Every sample up to EOS.
std::vector<Sample> PullAll(TestPipeline& aPipeline)
{
    std::vector<Sample> lSamples;
    while (GstSample* lSample = aPipeline.Pull())
    {
        lSamples.emplace_back(lSample);
    }
    return lSamples;
}

// One case of negotiation: what the element is asked for, and the camera
// format that must deliver it.
// A test name made of aText: its letters and digits, anything else as "_".
std::string NameOf(const std::string& aText)
{
    std::string lName;
    for (const char lChar : aText)
    {
        lName += std::isalnum(static_cast<unsigned char>(lChar)) ? lChar : '_';
    }
    return lName;
}

struct FormatCase
{
    const char* mFeatures; // written before negotiation ("" for none)
    const char* mCaps;
    LxPixelType mCameraFormat;
    uint32_t mWidth;
    uint32_t mHeight;
};

void PrintTo(const FormatCase& aCase, std::ostream* aStream)
{
    *aStream << aCase.mCaps << " " << aCase.mWidth << "x" << aCase.mHeight << " " << aCase.mFeatures;
}

class LxSrcFormatTest : public testing::TestWithParam<FormatCase>
{
};

// The element sends the camera's first frame as the library's converter
// writes it: the same bytes for a format that travels as it is, Mono16 for
// the deeper monos. Odd widths take the paths where lines are re-laid for
// a downstream that reads no GstVideoMeta (appsink) and for Bayer.
TEST_P(LxSrcFormatTest, NegotiatesAndSendsTheConvertersImage)
{
    LxTest::Watchdog lWatchdog("format negotiation");
    const FormatCase& lCase = GetParam();
    const std::string lCaps = std::string(lCase.mCaps) + ",width=" + std::to_string(lCase.mWidth) +
                              ",height=" + std::to_string(lCase.mHeight);
    TestPipeline lPipeline(std::string("lxsrc pattern=PseudoRandom num-buffers=1 features=FrameDelivery=AsFastAsQueued") +
                           (*lCase.mFeatures != '\0' ? std::string(",") + lCase.mFeatures : std::string()) + " ! " +
                           lCaps + " ! appsink name=sink");
    ASSERT_TRUE(lPipeline.IsValid());
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    Sample lSample(lPipeline.Pull());
    ASSERT_TRUE(lSample) << lPipeline.ErrorText();

    GstCaps* lNegotiated = gst_sample_get_caps(lSample.get());
    GstCaps* lWanted = gst_caps_from_string(lCaps.c_str());
    EXPECT_TRUE(gst_caps_is_subset(lNegotiated, lWanted)) << gst_caps_to_string(lNegotiated);
    gst_caps_unref(lWanted);

    // The library's image of the same frame: the camera's pattern, through
    // the converter into what travels.
    LxBuffer lCamera;
    ASSERT_TRUE(lCamera.GetImage()->Alloc(lCase.mWidth, lCase.mHeight, lCase.mCameraFormat).IsOK());
    ASSERT_TRUE(LxVirtualPattern::Render(*lCamera.GetImage(), LxVirtualTestPatternPseudoRandom, 0).IsOK());
    const bool lDeeper = lCase.mCameraFormat == LxPixelMono10 || lCase.mCameraFormat == LxPixelMono12 ||
                         lCase.mCameraFormat == LxPixelMono14;
    LxBuffer lExpected;
    ASSERT_TRUE(lExpected.GetImage()
                    ->Alloc(lCase.mWidth, lCase.mHeight, lDeeper ? LxPixelMono16 : lCase.mCameraFormat)
                    .IsOK());
    LxBufferConverter lConverter(1);
    ASSERT_TRUE(lConverter.Convert(&lCamera, &lExpected).IsOK());

    GstBuffer* lBuffer = gst_sample_get_buffer(lSample.get());
    const LxImage& lImage = *lExpected.GetImage();
    const uint32_t lRow = lImage.GetWidth() * lImage.GetBitsPerPixel() / 8;
    GstVideoInfo lInfo;
    if (gst_structure_has_name(gst_caps_get_structure(lNegotiated, 0), "video/x-raw"))
    {
        ASSERT_TRUE(gst_video_info_from_caps(&lInfo, lNegotiated));
        GstVideoFrame lFrame;
        ASSERT_TRUE(gst_video_frame_map(&lFrame, &lInfo, lBuffer, GST_MAP_READ));
        for (uint32_t lLine = 0; lLine < lImage.GetHeight(); ++lLine)
        {
            const auto* lGot = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&lFrame, 0)) +
                               size_t(lLine) * GST_VIDEO_FRAME_PLANE_STRIDE(&lFrame, 0);
            ASSERT_EQ(std::memcmp(lGot, lImage.GetDataPointer() + size_t(lLine) * lImage.GetLinePitch(), lRow), 0)
                << "line " << lLine;
        }
        gst_video_frame_unmap(&lFrame);
    }
    else
    {
        // Bayer: lines on four bytes, as bayer2rgb reads them.
        const size_t lStride = GST_ROUND_UP_4(lRow);
        GstMapInfo lMap;
        ASSERT_TRUE(gst_buffer_map(lBuffer, &lMap, GST_MAP_READ));
        ASSERT_GE(lMap.size, lStride * lImage.GetHeight());
        for (uint32_t lLine = 0; lLine < lImage.GetHeight(); ++lLine)
        {
            ASSERT_EQ(std::memcmp(lMap.data + lLine * lStride,
                                  lImage.GetDataPointer() + size_t(lLine) * lImage.GetLinePitch(), lRow),
                      0)
                << "line " << lLine;
        }
        gst_buffer_unmap(lBuffer, &lMap);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, LxSrcFormatTest,
    testing::Values(FormatCase{"", "video/x-raw,format=GRAY8", LxPixelMono8, 320, 240},
                    FormatCase{"", "video/x-raw,format=GRAY8", LxPixelMono8, 322, 7},
                    FormatCase{"", "video/x-raw,format=GRAY16_LE", LxPixelMono16, 320, 240},
                    FormatCase{"PixelFormat=Mono12", "video/x-raw,format=GRAY16_LE", LxPixelMono12, 320, 240},
                    FormatCase{"PixelFormat=Mono10", "video/x-raw,format=GRAY16_LE", LxPixelMono10, 161, 9},
                    FormatCase{"PixelFormat=Mono14", "video/x-raw,format=GRAY16_LE", LxPixelMono14, 64, 48},
                    FormatCase{"", "video/x-raw,format=RGB", LxPixelRGB8, 320, 240},
                    FormatCase{"", "video/x-raw,format=BGR", LxPixelBGR8, 322, 9},
                    FormatCase{"", "video/x-raw,format=BGRx", LxPixelBGRa8, 320, 240},
                    FormatCase{"", "video/x-raw,format=BGRA", LxPixelBGRa8, 320, 240},
                    FormatCase{"", "video/x-raw,format=RGBx", LxPixelRGBa8, 320, 240},
                    FormatCase{"", "video/x-raw,format=RGBA", LxPixelRGBa8, 320, 240},
                    FormatCase{"", "video/x-raw,format=YUY2", LxPixelYUV422_8, 320, 240},
                    FormatCase{"PixelFormat=YCbCr422_8", "video/x-raw,format=YUY2", LxPixelYCbCr422_8, 320, 240},
                    FormatCase{"", "video/x-raw,format=UYVY", LxPixelYUV422_8_UYVY, 320, 240},
                    FormatCase{"", "video/x-bayer,format=grbg", LxPixelBayerGR8, 320, 240},
                    FormatCase{"", "video/x-bayer,format=rggb", LxPixelBayerRG8, 320, 240},
                    FormatCase{"", "video/x-bayer,format=gbrg", LxPixelBayerGB8, 320, 240},
                    FormatCase{"", "video/x-bayer,format=bggr", LxPixelBayerBG8, 322, 10}),
    [](const testing::TestParamInfo<FormatCase>& aInfo)
    {
        // "GRAY16_LE_from_Mono12_320x240": what is negotiated, from which camera format, at which size.
        const std::string lCaps = aInfo.param.mCaps;
        return NameOf(lCaps.substr(lCaps.find("format=") + 7) + "_from_" +
                      LxImage::PixelTypeToString(aInfo.param.mCameraFormat).GetString() + "_" +
                      std::to_string(aInfo.param.mWidth) + "x" + std::to_string(aInfo.param.mHeight));
    });

// Without a caps filter the camera keeps its own settings, and the frame
// rate is the camera's.
TEST(LxSrcTest, UnconstrainedCapsKeepTheCamerasSettings)
{
    TestPipeline lPipeline(std::string("lxsrc num-buffers=1 frame-rate=50 ") + kFast +
                           ",Width=200,Height=100,PixelFormat=RGB8 ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    Sample lSample(lPipeline.Pull());
    ASSERT_TRUE(lSample) << lPipeline.ErrorText();
    const GstStructure* lStructure = gst_caps_get_structure(gst_sample_get_caps(lSample.get()), 0);
    int lWidth = 0;
    int lHeight = 0;
    int lNumerator = 0;
    int lDenominator = 0;
    ASSERT_TRUE(gst_structure_get_int(lStructure, "width", &lWidth));
    ASSERT_TRUE(gst_structure_get_int(lStructure, "height", &lHeight));
    ASSERT_TRUE(gst_structure_get_fraction(lStructure, "framerate", &lNumerator, &lDenominator));
    EXPECT_EQ(lWidth, 200);
    EXPECT_EQ(lHeight, 100);
    EXPECT_STREQ(gst_structure_get_string(lStructure, "format"), "RGB");
    EXPECT_EQ(lNumerator, 50 * lDenominator);
}

// The virtual camera's H.264 payload: one access unit a buffer, the first
// one a key frame, and h264parse and the decoder take it as it is.
TEST(LxSrcTest, SendsTheH264PayloadAsAccessUnits)
{
    LxTest::Watchdog lWatchdog("H.264 negotiation");
    TestPipeline lPipeline(std::string("lxsrc num-buffers=3 ") + kFast +
                           " ! video/x-h264,width=320,height=240 ! tee name=t ! queue ! appsink name=sink "
                           "t. ! queue ! h264parse ! avdec_h264 ! appsink name=decoded");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    std::vector<Sample> lSamples = PullAll(lPipeline);
    ASSERT_EQ(lSamples.size(), 3u) << lPipeline.ErrorText();
    // The camera's encoder makes a key frame a second: the two after the first are not.
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(lSamples[0].get()), GST_BUFFER_FLAG_DELTA_UNIT));
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(lSamples[1].get()), GST_BUFFER_FLAG_DELTA_UNIT));
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(lSamples[2].get()), GST_BUFFER_FLAG_DELTA_UNIT));
    int lDecoded = 0;
    while (GstSample* lFrame = gst_app_sink_try_pull_sample(GST_APP_SINK(lPipeline.Element("decoded")), 30 * GST_SECOND))
    {
        int lWidth = 0;
        EXPECT_TRUE(gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(lFrame), 0), "width", &lWidth));
        EXPECT_EQ(lWidth, 320);
        gst_sample_unref(lFrame);
        ++lDecoded;
    }
    EXPECT_EQ(lDecoded, 3) << lPipeline.ErrorText();
    const GstStructure* lStructure = gst_caps_get_structure(gst_sample_get_caps(lSamples[0].get()), 0);
    EXPECT_STREQ(gst_structure_get_string(lStructure, "stream-format"), "byte-stream");
    EXPECT_STREQ(gst_structure_get_string(lStructure, "alignment"), "au");
    for (const Sample& lSample : lSamples)
    {
        GstMapInfo lMap;
        GstBuffer* lBuffer = gst_sample_get_buffer(lSample.get());
        ASSERT_TRUE(gst_buffer_map(lBuffer, &lMap, GST_MAP_READ));
        ASSERT_GT(lMap.size, 4u);
        // Annex B: every access unit starts with a start code.
        EXPECT_TRUE(std::memcmp(lMap.data, "\0\0\0\1", 4) == 0 || std::memcmp(lMap.data, "\0\0\1", 3) == 0);
        gst_buffer_unmap(lBuffer, &lMap);
    }
}

// A session on its own: the GstBuffer is the pipeline buffer's memory with
// its pitch in the GstVideoMeta, and the buffer goes back (and the session
// with it) only when the last GstBuffer is freed, after the element's stop.
TEST(LxSrcSessionTest, LendsThePipelineBuffersMemoryUntilTheGstBufferIsFreed)
{
    LxTest::Watchdog lWatchdog("session lending");
    LxGstLib::SourceSettings lSettings;
    lSettings.mFeatures = "FrameDelivery=AsFastAsQueued";
    lSettings.mBufferCount = 3;
    std::string lError;
    bool lUnknown = true;
    std::shared_ptr<LxGstLib::Session> lSession = LxGstLib::Session::Open(lSettings, lError, lUnknown);
    ASSERT_TRUE(lSession) << lError;
    GstCaps* lCaps = gst_caps_from_string("video/x-raw,format=GRAY8,width=642,height=480,framerate=30/1");
    ASSERT_TRUE(lSession->Configure(gst_caps_get_structure(lCaps, 0), lError)) << lError;
    gst_caps_unref(lCaps);
    ASSERT_TRUE(lSession->StartAcquisition(lError)) << lError;

    std::vector<GstBuffer*> lLent;
    for (int lIndex = 0; lIndex < 3; ++lIndex)
    {
        LxBuffer* lBuffer = nullptr;
        LxResult lOperation;
        ASSERT_TRUE(lSession->Retrieve(lBuffer, lOperation, 30000).IsOK());
        ASSERT_TRUE(lOperation.IsOK());
        GstBuffer* lGstBuffer = lSession->Lend(lBuffer, false);
        ASSERT_NE(lGstBuffer, nullptr);
        lLent.push_back(lGstBuffer);
        GstMapInfo lMap;
        ASSERT_TRUE(gst_buffer_map(lGstBuffer, &lMap, GST_MAP_READ));
        EXPECT_EQ(lMap.data, lBuffer->GetImage()->GetDataPointer());
        EXPECT_EQ(lMap.size, size_t(lBuffer->GetImage()->GetLinePitch()) * 480);
        gst_buffer_unmap(lGstBuffer, &lMap);
        const GstVideoMeta* lMeta = gst_buffer_get_video_meta(lGstBuffer);
        ASSERT_NE(lMeta, nullptr);
        EXPECT_EQ(lMeta->stride[0], static_cast<gint>(lBuffer->GetImage()->GetLinePitch()));
        EXPECT_EQ(lMeta->width, 642u);
        // Downstream cannot write into the camera's memory.
        EXPECT_TRUE(GST_MEMORY_IS_READONLY(gst_buffer_peek_memory(lGstBuffer, 0)));
    }
    EXPECT_EQ(lSession->GetLentCount(), 3u);
    // Downstream holds all three: the wait ends empty-handed.
    EXPECT_FALSE(lSession->WaitForFreeBuffer(50));
    gst_buffer_unref(lLent[0]);
    EXPECT_TRUE(lSession->WaitForFreeBuffer(50));

    // The element stops mid-stream with two buffers still downstream.
    std::weak_ptr<LxGstLib::Session> lWatch = lSession;
    lSession->Close();
    lSession.reset();
    EXPECT_FALSE(lWatch.expired());
    gst_buffer_unref(lLent[1]);
    EXPECT_FALSE(lWatch.expired());
    gst_buffer_unref(lLent[2]);
    EXPECT_TRUE(lWatch.expired());
}

// num-buffers is exact, also while failed frames are dropped on the way;
// each drop is told in a QoS message, and the buffers come back as the
// samples are freed after EOS.
TEST(LxSrcTest, NumBuffersIsExactAndFailedFramesAreDroppedWithQos)
{
    LxTest::Watchdog lWatchdog("num-buffers");
    TestPipeline lPipeline(std::string("lxsrc name=src num-buffers=25 buffer-count=32 fault-missing-packets=3 ") + kFast +
                           " ! appsink name=sink enable-last-sample=false");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    std::vector<Sample> lSamples = PullAll(lPipeline);
    ASSERT_TRUE(lPipeline.WaitFor(GST_MESSAGE_EOS));
    EXPECT_EQ(lSamples.size(), 25u) << lPipeline.ErrorText();
    const std::vector<LxGstTest::BusMessage> lQos = lPipeline.Messages(GST_MESSAGE_QOS);
    // Every third frame arrives incomplete: 25 good ones take 12 failed ones.
    ASSERT_EQ(lQos.size(), 12u);
    EXPECT_EQ(lQos.back().mDropped, 12u);
    for (const Sample& lSample : lSamples)
    {
        EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(lSample.get()), GST_BUFFER_FLAG_CORRUPTED));
    }
    GstStructure* lStats = LxGstTest::ReadStats(lPipeline.Element("src"));
    guint lDownstream = 99;
    EXPECT_TRUE(gst_structure_get_uint(lStats, "buffers-downstream", &lDownstream));
    EXPECT_EQ(lDownstream, 25u);
    lSamples.clear();
    gst_structure_free(lStats);
    lStats = LxGstTest::ReadStats(lPipeline.Element("src"));
    EXPECT_TRUE(gst_structure_get_uint(lStats, "buffers-downstream", &lDownstream));
    // The appsink keeps its preroll sample, the first buffer, until it stops.
    EXPECT_EQ(lDownstream, 1u);
    gint64 lErrors = 0;
    EXPECT_TRUE(gst_structure_get_int64(lStats, "error-count", &lErrors));
    EXPECT_GE(lErrors, 12);
    gst_structure_free(lStats);
}

// keep-failed passes the incomplete frames on, flagged CORRUPTED.
TEST(LxSrcTest, KeepFailedPassesIncompleteFramesFlagged)
{
    LxTest::Watchdog lWatchdog("keep-failed");
    TestPipeline lPipeline(std::string("lxsrc num-buffers=9 keep-failed=true fault-missing-packets=3 ") + kFast +
                           " ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    std::vector<Sample> lSamples = PullAll(lPipeline);
    ASSERT_EQ(lSamples.size(), 9u);
    int lCorrupted = 0;
    for (const Sample& lSample : lSamples)
    {
        lCorrupted += GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(lSample.get()), GST_BUFFER_FLAG_CORRUPTED);
    }
    EXPECT_EQ(lCorrupted, 3);
    EXPECT_TRUE(lPipeline.Messages(GST_MESSAGE_QOS).empty());
}

// The meta carries block ID and device timestamp; a block ID that never
// arrived marks the next buffer DISCONT, and only that one (after the first).
TEST(LxSrcTest, BlockIDGapsSetDiscontAndTheMetaCarriesTheIDs)
{
    LxTest::Watchdog lWatchdog("DISCONT");
    TestPipeline lPipeline(std::string("lxsrc num-buffers=20 buffer-count=24 fault-skipped-block-id=4 ") + kFast +
                           " ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    std::vector<Sample> lSamples = PullAll(lPipeline);
    ASSERT_EQ(lSamples.size(), 20u);
    int lGaps = 0;
    guint64 lPrevious = 0;
    guint64 lPreviousTimestamp = 0;
    for (size_t lIndex = 0; lIndex < lSamples.size(); ++lIndex)
    {
        GstBuffer* lBuffer = gst_sample_get_buffer(lSamples[lIndex].get());
        const guint64 lBlockID = FrameMetaField(lBuffer, "block-id");
        const guint64 lTimestamp = FrameMetaField(lBuffer, "timestamp");
        ASSERT_NE(lBlockID, 0u);
        EXPECT_GT(lTimestamp, lPreviousTimestamp);
        if (lIndex > 0)
        {
            const bool lGap = lBlockID != lPrevious + 1;
            lGaps += lGap;
            EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(lBuffer, GST_BUFFER_FLAG_DISCONT), lGap) << "block " << lBlockID;
        }
        lPrevious = lBlockID;
        lPreviousTimestamp = lTimestamp;
    }
    EXPECT_GE(lGaps, 4);
}

// Buffers are stamped on the pipeline's clock from their reception time:
// in order, never ahead of the running time, one frame period long; the
// element answers the latency query as a live source.
TEST(LxSrcTest, StampsFromTheReceptionTimeAndReportsLatency)
{
    LxTest::Watchdog lWatchdog("time stamps");
    TestPipeline lPipeline("lxsrc name=src num-buffers=10 frame-rate=50 ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    GstClockTime lPrevious = 0;
    for (int lIndex = 0; lIndex < 10; ++lIndex)
    {
        Sample lSample(lPipeline.Pull());
        ASSERT_TRUE(lSample);
        GstBuffer* lBuffer = gst_sample_get_buffer(lSample.get());
        ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(lBuffer));
        GstClock* lClock = gst_element_get_clock(lPipeline.Get());
        ASSERT_NE(lClock, nullptr);
        const GstClockTime lRunning = gst_clock_get_time(lClock) - gst_element_get_base_time(lPipeline.Get());
        gst_object_unref(lClock);
        EXPECT_LE(GST_BUFFER_PTS(lBuffer), lRunning);
        EXPECT_GE(GST_BUFFER_PTS(lBuffer), lPrevious);
        EXPECT_EQ(GST_BUFFER_DURATION(lBuffer), GST_SECOND / 50);
        lPrevious = GST_BUFFER_PTS(lBuffer);
    }
    GstQuery* lQuery = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(lPipeline.Element("src"), lQuery));
    gboolean lLive = FALSE;
    GstClockTime lMin = 0;
    GstClockTime lMax = 0;
    gst_query_parse_latency(lQuery, &lLive, &lMin, &lMax);
    gst_query_unref(lQuery);
    EXPECT_TRUE(lLive);
    EXPECT_EQ(lMin, GST_SECOND / 50);
    EXPECT_EQ(lMax, 16 * (GST_SECOND / 50));
}

// When downstream holds every buffer the element waits and says so; the
// stream goes on once one comes back.
TEST(LxSrcTest, WaitsWithAWarningWhileDownstreamHoldsEveryBuffer)
{
    LxTest::Watchdog lWatchdog("held buffers");
    TestPipeline lPipeline(std::string("lxsrc buffer-count=3 ") + kFast +
                           " ! appsink name=sink max-buffers=1 enable-last-sample=false");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    std::vector<Sample> lHeld;
    for (int lIndex = 0; lIndex < 3; ++lIndex)
    {
        lHeld.emplace_back(lPipeline.Pull());
        ASSERT_TRUE(lHeld.back());
    }
    ASSERT_TRUE(lPipeline.WaitFor(GST_MESSAGE_WARNING)) << "no warning while every buffer is held";
    EXPECT_THAT(lPipeline.Messages(GST_MESSAGE_WARNING)[0].mText, HasSubstr("downstream holds all 3 buffers"));
    EXPECT_FALSE(Sample(lPipeline.Pull(std::chrono::milliseconds(300))));
    lHeld.erase(lHeld.begin());
    EXPECT_TRUE(Sample(lPipeline.Pull()));
}

// A buffer still held when the pipeline stops mid-stream stays valid and
// goes back when freed after the element is gone.
TEST(LxSrcTest, ABufferHeldPastAStopMidStreamStaysValid)
{
    LxTest::Watchdog lWatchdog("stop mid-stream");
    Sample lHeld;
    std::vector<uint8_t> lCopy;
    {
        TestPipeline lPipeline(std::string("lxsrc pattern=PseudoRandom ") + kFast + " ! appsink name=sink");
        ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
        lHeld.reset(lPipeline.Pull());
        ASSERT_TRUE(lHeld);
        GstMapInfo lMap;
        ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(lHeld.get()), &lMap, GST_MAP_READ));
        lCopy.assign(lMap.data, lMap.data + lMap.size);
        gst_buffer_unmap(gst_sample_get_buffer(lHeld.get()), &lMap);
        ASSERT_TRUE(lPipeline.SetState(GST_STATE_NULL));
    }
    GstMapInfo lMap;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(lHeld.get()), &lMap, GST_MAP_READ));
    EXPECT_TRUE(lMap.size == lCopy.size() && std::memcmp(lMap.data, lCopy.data(), lMap.size) == 0);
    gst_buffer_unmap(gst_sample_get_buffer(lHeld.get()), &lMap);
}

// A flush (a flushing seek, or an application's flush events) ends the wait
// for the camera at once and the stream takes up again after it, also with
// buffers still downstream.
TEST(LxSrcTest, StreamsOnAfterAFlush)
{
    LxTest::Watchdog lWatchdog("flush");
    TestPipeline lPipeline("lxsrc name=src frame-rate=100 ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    Sample lHeld(lPipeline.Pull());
    ASSERT_TRUE(lHeld);
    for (int lFlush = 0; lFlush < 3; ++lFlush)
    {
        ASSERT_TRUE(gst_element_send_event(lPipeline.Element("src"), gst_event_new_flush_start()));
        ASSERT_TRUE(gst_element_send_event(lPipeline.Element("src"), gst_event_new_flush_stop(TRUE)));
        ASSERT_TRUE(Sample(lPipeline.Pull())) << "flush " << lFlush << ": " << lPipeline.ErrorText();
    }
    EXPECT_TRUE(lPipeline.Messages(GST_MESSAGE_ERROR).empty()) << lPipeline.ErrorText();
}

TEST(LxSrcTest, SurvivesAHundredStartsAndStops)
{
    LxTest::Watchdog lWatchdog("100 NULL-PLAYING-NULL cycles", std::chrono::seconds(600));
    TestPipeline lPipeline("lxsrc frame-rate=200 ! appsink name=sink");
    for (int lCycle = 0; lCycle < 100; ++lCycle)
    {
        ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << "cycle " << lCycle << ": " << lPipeline.ErrorText();
        ASSERT_TRUE(Sample(lPipeline.Pull())) << "cycle " << lCycle;
        ASSERT_TRUE(lPipeline.SetState(GST_STATE_NULL)) << "cycle " << lCycle;
    }
    EXPECT_TRUE(lPipeline.Messages(GST_MESSAGE_ERROR).empty()) << lPipeline.ErrorText();
}

// Failures to start: the state change fails, and the error says why.
struct StartFailure
{
    const char* mProperties;
    const char* mText;
};

class LxSrcStartFailureTest : public testing::TestWithParam<StartFailure>
{
};

TEST_P(LxSrcStartFailureTest, FailsTheStateChangeWithTheReason)
{
    TestPipeline lPipeline(std::string("lxsrc ") + GetParam().mProperties + " ! fakesink");
    EXPECT_FALSE(lPipeline.SetState(GST_STATE_PLAYING));
    EXPECT_THAT(lPipeline.ErrorText(), HasSubstr(GetParam().mText));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LxSrcStartFailureTest,
    testing::Values(StartFailure{"device=no-such-camera", "no camera 'no-such-camera' (known: virtual"},
                    StartFailure{"features=Width=wide", "refused Width = 'wide'"},
                    StartFailure{"features=Width", "'Width' is not Name=Value"},
                    StartFailure{"features=NoSuchFeature=1", "has no feature 'NoSuchFeature'"},
                    StartFailure{"pattern=Tartan", "refused TestPattern = 'Tartan'"},
                    StartFailure{"fault-device-drop=1", "refused FaultDeviceDropInterval"}),
    [](const testing::TestParamInfo<StartFailure>& aInfo) { return NameOf(aInfo.param.mProperties); });

} // namespace

int main(int aArgc, char** aArgv)
{
    return LxGstTest::RunTests(aArgc, aArgv);
}
