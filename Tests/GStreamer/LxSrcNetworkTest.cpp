// lxsrc where the network is involved, in a private network namespace of
// the program's own: Aravis's fake GigE Vision camera on 127.0.0.1, its loss
// mid-stream, an RTP run from sender to receiver over loopback, and the
// README's pipelines run by gst-launch-1.0 as they stand.

#include "FakeCamera.h"
#include "GstTestSupport.h"

#include "Fixtures/ProgramRun.h"
#include "Fixtures/Watchdog.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{

using LxAravisTest::FakeCamera;
using LxGstTest::TestPipeline;
using testing::HasSubstr;

struct SampleDeleter
{
    void operator()(GstSample* aSample) const { gst_sample_unref(aSample); }
};
using Sample = std::unique_ptr<GstSample, SampleDeleter>;

class LxSrcNetworkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(LxAravisTest::PrivateNetworkProblem(), "");
        mCamera = std::make_unique<FakeCamera>();
        ASSERT_TRUE(mCamera->IsReady()) << mCamera->GetError();
    }

    std::unique_ptr<FakeCamera> mCamera;
};

int IntField(GstSample* aSample, const char* aField)
{
    int lValue = 0;
    (void)gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(aSample), 0), aField, &lValue);
    return lValue;
}

// The fake camera by its address: its own format as it is, and the size
// downstream asks for written to it.
TEST_F(LxSrcNetworkTest, StreamsFromTheFakeCameraAndNegotiatesItsSize)
{
    LxTest::Watchdog lWatchdog("fake camera stream");
    {
        TestPipeline lPipeline("lxsrc device=127.0.0.1 num-buffers=5 ! appsink name=sink");
        ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
        for (int lIndex = 0; lIndex < 5; ++lIndex)
        {
            Sample lSample(lPipeline.Pull());
            ASSERT_TRUE(lSample) << lPipeline.ErrorText();
            EXPECT_EQ(IntField(lSample.get(), "width"), 512);
            EXPECT_EQ(IntField(lSample.get(), "height"), 512);
        }
        EXPECT_FALSE(Sample(lPipeline.Pull())) << "more than num-buffers";
    }
    TestPipeline lPipeline(
        "lxsrc device=127.0.0.1 num-buffers=3 ! video/x-raw,format=GRAY8,width=256,height=128 ! appsink name=sink");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    Sample lSample(lPipeline.Pull());
    ASSERT_TRUE(lSample) << lPipeline.ErrorText();
    EXPECT_EQ(IntField(lSample.get(), "width"), 256);
    EXPECT_EQ(IntField(lSample.get(), "height"), 128);
    GstMapInfo lMap;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(lSample.get()), &lMap, GST_MAP_READ));
    EXPECT_GE(lMap.size, 256u * 128u);
    gst_buffer_unmap(gst_sample_get_buffer(lSample.get()), &lMap);
}

// A camera that dies mid-stream ends the pipeline with an element error.
TEST_F(LxSrcNetworkTest, CameraLossEndsThePipelineWithAnError)
{
    LxTest::Watchdog lWatchdog("camera loss", std::chrono::seconds(180));
    TestPipeline lPipeline("lxsrc device=127.0.0.1 ! appsink name=sink drop=true max-buffers=1");
    ASSERT_TRUE(lPipeline.SetState(GST_STATE_PLAYING)) << lPipeline.ErrorText();
    ASSERT_TRUE(Sample(lPipeline.Pull()));
    mCamera->Kill();
    // Aravis gives the camera up once its control channel times out.
    ASSERT_TRUE(lPipeline.WaitFor(GST_MESSAGE_ERROR, std::chrono::seconds(120)));
    EXPECT_THAT(lPipeline.Messages(GST_MESSAGE_ERROR)[0].mText, HasSubstr("'Aravis-Fake-GV01' stopped answering"));
}

// Sender and receiver over RTP on loopback: the receiver decodes what the
// camera sent.
TEST(LxSrcRtpTest, ReceiverDecodesTheCamerasFramesOverRtp)
{
    ASSERT_EQ(LxAravisTest::PrivateNetworkProblem(), "");
    LxTest::Watchdog lWatchdog("RTP run", std::chrono::seconds(240));
    TestPipeline lReceiver("udpsrc address=127.0.0.1 port=5004 "
                           "caps=\"application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96\" ! "
                           "rtph264depay ! avdec_h264 ! videoconvert ! video/x-raw,format=GRAY8 ! appsink name=sink sync=false");
    ASSERT_TRUE(lReceiver.SetState(GST_STATE_PLAYING, false)) << lReceiver.ErrorText();
    TestPipeline lSender("lxsrc pattern=GreyHorizontalRamp frame-rate=60 num-buffers=600 ! videoconvert ! "
                         "x264enc tune=zerolatency ! rtph264pay config-interval=1 ! "
                         "udpsink host=127.0.0.1 port=5004");
    ASSERT_TRUE(lSender.SetState(GST_STATE_PLAYING)) << lSender.ErrorText();
    int lDecoded = 0;
    while (lDecoded < 30)
    {
        Sample lSample(lReceiver.Pull(std::chrono::seconds(60)));
        ASSERT_TRUE(lSample) << "after " << lDecoded << " frames: " << lReceiver.ErrorText() << lSender.ErrorText();
        ASSERT_EQ(IntField(lSample.get(), "width"), 640);
        ASSERT_EQ(IntField(lSample.get(), "height"), 480);
        // The ramp survives the codec: grey rises by one level a pixel.
        GstMapInfo lMap;
        GstBuffer* lBuffer = gst_sample_get_buffer(lSample.get());
        ASSERT_TRUE(gst_buffer_map(lBuffer, &lMap, GST_MAP_READ));
        const int lLeft = lMap.data[240 * 640 + 10];
        const int lRight = lMap.data[240 * 640 + 210];
        gst_buffer_unmap(lBuffer, &lMap);
        EXPECT_NEAR(lRight - lLeft, 200, 12);
        ++lDecoded;
    }
    EXPECT_TRUE(lSender.Messages(GST_MESSAGE_ERROR).empty()) << lSender.ErrorText();
}

// The README's GStreamer section, each line run by gst-launch-1.0 as it
// stands, on the virtual camera and then on the fake camera.
class LxSrcReadmeTest : public LxSrcNetworkTest
{
protected:
    std::vector<std::string> ReadmePipelines()
    {
        std::ifstream lReadme(std::string(LX_TEST_SOURCE_DIR) + "/README.md");
        std::vector<std::string> lLines;
        bool lInSection = false;
        for (std::string lLine; std::getline(lReadme, lLine);)
        {
            if (lLine.rfind("## ", 0) == 0)
            {
                lInSection = lLine == "## GStreamer pipelines";
            }
            else if (lInSection && lLine.rfind("gst-launch-1.0 ", 0) == 0)
            {
                lLines.push_back(lLine);
            }
        }
        return lLines;
    }
};

TEST_F(LxSrcReadmeTest, PipelinesRunAsWritten)
{
#if !LX_TEST_GST_MODULE_LOADABLE
    GTEST_SKIP() << "the plugin of a sanitizer build cannot be loaded into gst-launch-1.0 (the clang preset runs this)";
#endif
    const std::vector<std::string> lPipelines = ReadmePipelines();
    ASSERT_EQ(lPipelines.size(), 4u) << "PNG, MP4, RTP receiver and sender";
    const std::string lPluginPath = std::string(LX_TEST_BINARY_DIR) + "/lib/gstreamer-1.0";
    // gst-inspect-1.0 finds the module there and documents every property.
    const LxTest::RunResult lInspect =
        LxTest::RunProgram("/bin/sh", {"-c", "GST_PLUGIN_PATH='" + lPluginPath + "' gst-inspect-1.0 lxsrc"});
    ASSERT_EQ(lInspect.mStatus, 0) << lInspect.mErr;
    for (const char* lProperty : {"device", "features", "buffer-count", "num-buffers", "do-timestamp", "pattern",
                                  "frame-rate", "fault-missing-packets", "keep-failed", "stats"})
    {
        EXPECT_THAT(lInspect.mOut, testing::ContainsRegex(std::string("\n  ") + lProperty + " *:")) << lProperty;
    }
    for (const char* lDevice : {"", " device=127.0.0.1"})
    {
        SCOPED_TRACE(*lDevice != '\0' ? "fake camera" : "virtual camera");
        const std::filesystem::path lFolder = std::filesystem::temp_directory_path() /
                                              ("lxsrc-readme-" + std::to_string(getpid()) + (*lDevice ? "-gev" : ""));
        std::filesystem::remove_all(lFolder);
        std::filesystem::create_directories(lFolder);
        auto lAsWritten = [&](std::string aLine) {
            return std::regex_replace(aLine, std::regex("^gst-launch-1.0 lxsrc"), std::string("gst-launch-1.0 lxsrc") + lDevice);
        };
        // PNG files and MP4, one after the other; then the receiver,
        // counting frames rather than showing them, until it has 60, and
        // the sender once the receiver's port (5000) is open.
        const std::string lScript =
            "cd '" + lFolder.string() + "' || exit 1\n" + "export GST_PLUGIN_PATH='" + lPluginPath + "'\n" +
            lAsWritten(lPipelines[0]) + " || exit 1\n" + lAsWritten(lPipelines[1]) + " || exit 1\n" +
            // Each ends in time, so that none outlives a run that fails.
            "timeout 50 " + std::regex_replace(lPipelines[2], std::regex("autovideosink$"), "fakesink num-buffers=60") +
            " &\n" +
            "lReceiver=$!\n"
            "until grep -q '0100007F:1388 ' /proc/net/udp; do sleep 0.05; done\n" +
            "timeout 50 " + lAsWritten(lPipelines[3]) + " &\n" +
            "lSender=$!\n"
            "wait $lReceiver; lStatus=$?\n"
            "kill $lSender 2>/dev/null; wait $lSender\n"
            "exit $lStatus\n";
        const LxTest::RunResult lRun = LxTest::RunProgram("/bin/sh", {"-c", lScript});
        EXPECT_EQ(lRun.mStatus, 0) << lRun.mOut << lRun.mErr;
        int lPngs = 0;
        for (const auto& lEntry : std::filesystem::directory_iterator(lFolder))
        {
            lPngs += lEntry.path().extension() == ".png";
        }
        EXPECT_EQ(lPngs, 10);
        EXPECT_GT(std::filesystem::file_size(lFolder / "camera.mp4"), 10000u);
        std::filesystem::remove_all(lFolder);
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    // Before anything else: discovery and RTP stay on a private loopback.
    (void)LxAravisTest::EnterPrivateNetwork();
    return LxGstTest::RunTests(aArgc, aArgv);
}
