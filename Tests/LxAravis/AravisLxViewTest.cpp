// lxview on a real GigE Vision peer (Aravis's fake camera), run as a user
// runs it, inside the test program's private network.

#include "FakeCameraTest.h"

#include "Fixtures/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <LxAravis/LxAravisDevice.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using LxAravisTest::FakeCameraTest;
using LxTest::RunResult;
using testing::HasSubstr;
using testing::MatchesRegex;

const std::string kLxView = std::string(LX_TEST_BINARY_DIR) + "/bin/lxview";

// Runs lxview to its end and returns its status and both outputs. The callback sees output while
// the program still runs; only the test that kills the camera passes one.
RunResult RunLxView(const std::vector<std::string>& aArguments,
                    const std::function<void(const std::string&, pid_t)>& aOnOutput = nullptr)
{
    return LxTest::RunProgram(kLxView, aArguments, aOnOutput);
}

using AravisLxView = FakeCameraTest;

TEST_F(AravisLxView, ListsTheCameraAndPrintsItsFeatures)
{
    RunResult lRun = RunLxView({"--list"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    // Compares the whole output, so column order, the double blanks between columns and the order
    // of the cameras are all fixed. A change to the list format has to be made here too.
    EXPECT_EQ(lRun.mOut, "virtual  Virtual  Virtual Camera  serial VC000001  virtual  -\n"
                         "Aravis-Fake-GV01  Aravis  Fake  serial GV01  GigE Vision  127.0.0.1\n");

    lRun = RunLxView({"--device", "127.0.0.1", "--features"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("Root\\ImageFormatControl\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    Width  Integer  RW  = 512  [1, 2048]\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    PixelFormat  Enumeration  RW  = Mono8  {Mono16, RGB8, Mono8, BayerRG8, "
                                     "BayerGR8, BayerGB8, BayerBG8}\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    AcquisitionStart  Command  WO\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n(not in a category)\n"));

    // Options and --set apply before the values are read.
    lRun = RunLxView({"--device", "GV01", "--set", "PixelFormat=Mono16", "--width", "256", "--get", "PayloadSize"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    // 256 x 512 x 2 = 262144: the width from the option, the camera's untouched height and two
    // bytes for Mono16. The output holds the bare value and nothing else.
    EXPECT_EQ(lRun.mOut, "262144\n");
}

// Each case pairs a command line with the complete error text, including the valid alternatives it
// lists.
TEST_F(AravisLxView, RefusesWhatTheCameraCannotDo)
{
    const struct
    {
        std::vector<std::string> mArguments;
        const char* mError;
    } kCases[] = {
        {{"--device", "NoSuchCamera", "--frames", "1"},
         "lxview: --device: no camera 'NoSuchCamera' (known: virtual, Aravis-Fake-GV01) (see lxview --help)\n"},
        {{"--device", "127.0.0.1", "--pattern", "ColorBar", "--frames", "1"},
         "lxview: --pattern: this camera has no feature 'TestPattern' (the option is one of the virtual camera's) "
         "(see lxview --help)\n"},
        {{"--device", "127.0.0.1", "--transport", "u3v", "--frames", "1"},
         "lxview: --transport: only the virtual camera can present itself as another transport (see lxview "
         "--help)\n"},
        {{"--device", "127.0.0.1", "--set", "PixelFormat=Mono12", "--frames", "1"},
         "lxview: the camera refused PixelFormat = 'Mono12' (INVALID_PARAMETER: \"PixelFormat\" has no available "
         "entry \"Mono12\".); valid entries: Mono16, RGB8, Mono8, BayerRG8, BayerGR8, BayerGB8, BayerBG8 (see "
         "lxview --help)\n"},
    };
    for (const auto& lCase : kCases)
    {
        // Labels a failure with the second and third argument, so each case needs at least three.
        SCOPED_TRACE(lCase.mArguments[1] + " " + lCase.mArguments[2]);
        const RunResult lRun = RunLxView(lCase.mArguments);
        // Status 2 marks a request that was refused; a camera lost during a run gives 1, as the
        // last test checks.
        EXPECT_EQ(lRun.mStatus, 2);
        EXPECT_EQ(lRun.mErr, lCase.mError);
        // Nothing may reach standard output before the refusal.
        EXPECT_EQ(lRun.mOut, "");
    }
}

TEST_F(AravisLxView, TimedRunPrintsTrueStatisticsAndStopsCleanly)
{
    const RunResult lRun =
        RunLxView({"--device", "127.0.0.1", "--duration", "2.5", "--width", "128", "--height", "128", "--frame-rate",
                   "100", "--analyze", "whole"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    const std::vector<std::string> lLines = lRun.OutLines();
    ASSERT_GE(lLines.size(), 4u) << lRun.mOut;
    EXPECT_EQ(lLines[0], "lxview: Aravis Fake camera, serial GV01, GigE Vision at 127.0.0.1: 128x128 Mono8 at 100.00 "
                         "FPS, Continuous; 25 buffers (a quarter of a second of frames)");
    EXPECT_THAT(lRun.mOut, HasSubstr("Acquisition state: locked\n"));
    int lStatistics = 0;
    for (const std::string& lLine : lLines)
    {
        if (lLine.find("GVSP/UDP Stream: ") != std::string::npos)
        {
            ++lStatistics;
            EXPECT_THAT(lLine, MatchesRegex("\\[ *[0-9.]+ s\\] GVSP/UDP Stream: [0-9]+ images    [0-9]+\\.[0-9][0-9] "
                                            "FPS    [0-9]+\\.[0-9][0-9] Mbps\\*     Display: [0-9]+ FPS"));
        }
    }
    EXPECT_GE(lStatistics, 2);
    EXPECT_THAT(lRun.mOut, HasSubstr("Analysis: mean "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: duration reached; all 25 buffers back in the pipeline; device unlocked\n"));
}

TEST_F(AravisLxView, RecordsWhatTheCameraSends)
{
    // The process id keeps test programs running at the same time from writing to one another's
    // recording.
    const std::string lPath = (std::filesystem::temp_directory_path() /
                               ("lxview_aravis_" + std::to_string(getpid()) + ".mp4"))
                                  .string();
    const RunResult lRun = RunLxView({"--device", "127.0.0.1", "--duration", "2", "--width", "128", "--height", "128",
                                      "--frame-rate", "50", "--record", lPath});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("Recorded: "));
    // The file plays back: ffprobe decodes its frames.
    std::string lFrames;
    // The shell runs ffprobe, hence the quotes around the path. With -count_frames it decodes the
    // stream and counts what it got, instead of relying on the container's header.
    if (FILE* lPipe = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=nb_read_frames,width,height -of csv=p=0 '" +
                             lPath + "'")
                                .c_str(),
                            "r"))
    {
        char lLine[256] = {};
        while (std::fgets(lLine, sizeof(lLine), lPipe) != nullptr)
        {
            lFrames += lLine;
        }
        pclose(lPipe);
    }
    // One line of width, height and frame count. The count must start with 1 to 9, so a recording
    // without frames fails, as does empty output when ffprobe cannot run.
    EXPECT_THAT(lFrames, MatchesRegex("128,128,[1-9][0-9]*\n")) << lRun.mOut;
    // Reached after failed expectations too, since EXPECT does not leave the test.
    std::filesystem::remove(lPath);
}

TEST_F(AravisLxView, ACameraThatDisappearsEndsTheRunWithAClearError)
{
    bool lKilled = false;
    // The 120 s are only an upper limit; the loss of the camera has to end the run.
    const RunResult lRun =
        RunLxView({"--device", "127.0.0.1", "--duration", "120", "--width", "128", "--height", "128"},
                  [&](const std::string& aOut, pid_t) {
                      // Waits for the first statistics line, so the camera is lost in mid-stream
                      // and not while it is being opened. The flag makes sure Kill is called once,
                      // however often output arrives.
                      if (!lKilled && aOut.find("GVSP/UDP Stream: ") != std::string::npos)
                      {
                          mCamera->Kill();
                          lKilled = true;
                      }
                  });
    // If no statistics line ever came, the camera was not killed and the checks below would say
    // nothing about its loss.
    ASSERT_TRUE(lKilled) << lRun.mOut << lRun.mErr;
    EXPECT_EQ(lRun.mStatus, 1);
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: the camera stopped answering; the run ends\n"));
    // Even with the camera gone all 16 buffers must come back. The text checked ends there and,
    // unlike in the timed run, does not ask for an unlocked device.
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: the camera stopped answering; all 16 buffers back in the pipeline"));
}

TEST_F(AravisLxView, ReachesEveryFeatureAndTheStreamParameters)
{
    // A StringReg outside every category, and a category that Root does not list.
    RunResult lRun = RunLxView({"--device", "127.0.0.1", "--get", "TestStringReg", "--get", "GainRaw"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, MatchesRegex("Local:arv-fake-camera\\.xml;[0-9a-fA-F]+;[0-9a-fA-F]*\n[0-9]+\n"));
    lRun = RunLxView({"--device", "127.0.0.1", "--features"});
    EXPECT_THAT(lRun.mOut, HasSubstr("\nAnalogControl\n    GainRaw  Integer  RW"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\nThe stream's parameters (--get and --set reach them too):\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    PacketResend  Boolean  RW  = false\n"));

    // The stream's settings are set and read like the camera's features;
    // Aravis turns resends on for cameras that answer them only.
    lRun = RunLxView({"--device", "127.0.0.1", "--get", "PacketResend", "--set", "FrameRetention=30000", "--set",
                      "PacketResend=true", "--get", "FrameRetention", "--get", "PacketResend"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(lRun.mOut, "true\n30000\ntrue\n");
    // The receiver is Aravis's packet socket (the test runs as root) until
    // set to the UDP socket; the settings go with the stream to the other.
    lRun = RunLxView({"--device", "127.0.0.1", "--get", "DataReceiverType"});
    EXPECT_EQ(lRun.mOut, "1\n") << lRun.mErr;
    lRun = RunLxView({"--device", "127.0.0.1", "--set", "FrameRetention=30000", "--set", "DataReceiverType=0", "--get",
                      "DataReceiverType", "--get", "FrameRetention"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(lRun.mOut, "0\n30000\n");

    // A command runs; a float out of range names its range.
    lRun = RunLxView({"--device", "127.0.0.1", "--set", "AcquisitionStop=execute", "--get", "Width"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    lRun = RunLxView({"--device", "127.0.0.1", "--set", "AcquisitionStop=now", "--get", "Width"});
    EXPECT_EQ(lRun.mStatus, 2);
    EXPECT_THAT(lRun.mErr, HasSubstr("AcquisitionStop is a command: set it to 'execute'"));
    lRun = RunLxView({"--device", "127.0.0.1", "--set", "AcquisitionFrameRate=1e9", "--get", "Width"});
    EXPECT_EQ(lRun.mStatus, 2);
    EXPECT_THAT(lRun.mErr, MatchesRegex("lxview: the camera refused AcquisitionFrameRate = '1e9' .*; range "
                                        "[0-9.e+]+ to [0-9.e+]+ \\(see lxview --help\\)\n"));
}

TEST_F(AravisLxView, ReadsACameraThatAnotherProgramControls)
{
    LxAravisDevice lController;
    ASSERT_TRUE(lController.Connect("127.0.0.1").IsOK());
    ASSERT_FALSE(lController.IsReadOnly());
    RunResult lRun = RunLxView({"--device", "127.0.0.1", "--get", "Width"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(lRun.mOut, "512\n");
    EXPECT_THAT(lRun.mErr, HasSubstr("(open for reading only: another program controls it)"));
    lRun = RunLxView({"--device", "127.0.0.1", "--frames", "1"});
    EXPECT_EQ(lRun.mStatus, 1);
    EXPECT_THAT(lRun.mErr, HasSubstr("it is open for reading only, as another program controls it"));
    // Free again once the controller lets go.
    ASSERT_TRUE(lController.Disconnect().IsOK());
    lRun = RunLxView({"--device", "127.0.0.1", "--frames", "3", "--width", "64", "--height", "64"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
}

TEST_F(AravisLxView, ARunWithoutFramesEndsWithStatusOneAndSaysWhy)
{
    const RunResult lRun =
        RunLxView({"--device", "127.0.0.1", "--set", "TriggerMode=On", "--duration", "1.5", "--width", "64"});
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: no frame received: the camera waits for triggers (TriggerMode is On"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: duration reached without a frame (the camera waits for triggers"));
}

TEST_F(AravisLxView, ACameraThatComesBackIsStreamedAgainWithReconnect)
{
    bool lKilled = false;
    std::thread lRestart;
    const RunResult lRun = RunLxView(
        {"--device", "127.0.0.1", "--duration", "40", "--width", "64", "--height", "64", "--reconnect"},
        [&](const std::string& aOut, pid_t aPid) {
            if (!lKilled && aOut.find("GVSP/UDP Stream: ") != std::string::npos)
            {
                mCamera->Kill();
                lKilled = true;
                // Back after a while, as a camera that was switched off and on.
                lRestart = std::thread([this]() {
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    mCamera = std::make_unique<LxAravisTest::FakeCamera>();
                });
            }
            if (aOut.find("Camera: back after ") != std::string::npos && aOut.rfind("GVSP/UDP Stream: ") >
                                                                            aOut.find("Camera: back after "))
            {
                kill(aPid, SIGINT);
            }
        });
    if (lRestart.joinable())
    {
        lRestart.join();
    }
    ASSERT_TRUE(lKilled) << lRun.mOut << lRun.mErr;
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: the camera is lost; opening it again once it answers (--reconnect)\n"));
    EXPECT_THAT(lRun.mOut, MatchesRegex("(.|\n)*Camera: back after [0-9]+\\.[0-9] s without frames; streaming "
                                        "again\n(.|\n)*"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: interrupted;"));
}

} // namespace
