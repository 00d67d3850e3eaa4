/*
 * Checks the statistics, warnings and errors texts that LxStreamInfo builds from the parameters of
 * a stream. Most tests are tables: a case lists parameters, AddParams puts them on a fake stream,
 * and the text must match to the last space. The fakes make it possible to give a parameter that
 * is absent, unavailable, unreadable or of another type than usual. The last group runs a virtual
 * camera instead, so that the counters come from a real acquisition, with and without a fault
 * switched on. Every case builds its own stream or camera, so the cases share nothing but constant
 * tables.
 */
#include <LxAppUtils/LxStreamInfo.h>

#include "Fixtures/FakeDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using LxTest::FakeParameters;
using LxTest::FakeRtpStream;
using LxTest::FakeStream;

// One stream parameter of a case: integer, float or enumeration.
struct Param
{
    // Selects which Add method of the fake AddParams calls, and so the type under which the stream
    // offers the parameter.
    enum Kind
    {
        Integer,
        Float,
        Enum,
    } mKind;
    const char* mName;
    // One field serves all three kinds; AddParams casts it to int64_t for integers and
    // enumerations. A double holds whole numbers exactly up to 2^53, far above the values used
    // here.
    double mValue;
    // Both flags default to true, so a case names them only to take one away: {..., true, false}
    // is available but not readable, {..., false, true} the reverse.
    bool mAvailable = true;
    bool mReadable = true;
};

// The entries given to every Enum parameter, whatever its name. A case sets the number and expects
// the name in the text: 3 shows as MISSING_PACKETS.
const std::vector<std::pair<std::string, int64_t>> kLastErrors = {
    {"OK", 0}, {"ABORTED", 1}, {"TIMEOUT", 2}, {"MISSING_PACKETS", 3}};

// Adds the parameters in the order of the list. The warnings cases use this to show that the order
// of the words does not follow the order in which parameters were added.
void AddParams(FakeParameters& aStream, const std::vector<Param>& aParams)
{
    for (const Param& lParam : aParams)
    {
        switch (lParam.mKind)
        {
        case Param::Integer:
            aStream.AddInteger(lParam.mName, static_cast<int64_t>(lParam.mValue), lParam.mAvailable,
                               lParam.mReadable);
            break;
        case Param::Float:
            aStream.AddFloat(lParam.mName, lParam.mValue, lParam.mAvailable, lParam.mReadable);
            break;
        case Param::Enum:
            aStream.AddEnum(lParam.mName, kLastErrors, static_cast<int64_t>(lParam.mValue), lParam.mAvailable,
                            lParam.mReadable);
            break;
        }
    }
}

TEST(StreamInfo, NullOrClosedStreamGivesEmptyTexts)
{
    LxStreamInfo lNull(nullptr);
    EXPECT_EQ(lNull.GetStatistics(30).GetString(), "");
    EXPECT_EQ(lNull.GetWarnings(true).GetString(), "");
    EXPECT_EQ(lNull.GetErrors().GetString(), "");

    // The parameters hold values that would show up in the texts, so the empty results can come
    // only from the stream being closed.
    FakeStream lStream(LxStreamKindU3V);
    AddParams(lStream.Parameters(), {{Param::Integer, "BlockCount", 10}, {Param::Integer, "ErrorCount", 3}});
    lStream.SetOpen(false);
    LxStreamInfo lClosed(&lStream);
    EXPECT_EQ(lClosed.GetStatistics(30).GetString(), "");
    EXPECT_EQ(lClosed.GetWarnings(true).GetString(), "");
    EXPECT_EQ(lClosed.GetErrors().GetString(), "");
}

struct StatisticsCase
{
    const char* mName;
    // A plain integer and not the enumeration, so that a case can also pass a kind that has no
    // prefix, as the one with 7 does.
    int32_t mKind;
    // Only passed on to FakeStream, where an empty value becomes the socket receiver. It decides
    // between GVSP/UDP and GVSP/TCP, while the marker after Mbps comes from the separate
    // DataReceiverType parameter in mParams.
    std::optional<LxDataReceiverType> mReceiver; // GigE Vision streams
    // Read only for RTP streams: 0 expects the RTP/UDP prefix, another port such as 5000 expects
    // RTP/TCP.
    uint16_t mTCPPort;                           // RTP streams
    std::vector<Param> mParams;
    unsigned int mDisplayFPS;
    const char* mExpected;
};

// Names the case in test listings.
void PrintTo(const StatisticsCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mName;
}

// Holds no state; it only ties the table of cases to the test body, which fetches its case with
// GetParam.
class StreamInfoStatistics : public testing::TestWithParam<StatisticsCase>
{
};

TEST_P(StreamInfoStatistics, BuildsTheLine)
{
    const StatisticsCase& lCase = GetParam();
    // RTP needs a fake of its own, as the transport is told from a port and not from a receiver
    // type. The checks are the same in both branches.
    if (lCase.mKind == LxStreamKindRTP)
    {
        FakeRtpStream lStream(lCase.mTCPPort);
        AddParams(lStream.Parameters(), lCase.mParams);
        LxStreamInfo lInfo(&lStream);
        EXPECT_EQ(lInfo.GetStatistics(lCase.mDisplayFPS).GetString(), lCase.mExpected);
        return;
    }
    FakeStream lStream(lCase.mKind, lCase.mReceiver.value_or(LxDataReceiverTypeSocket));
    AddParams(lStream.Parameters(), lCase.mParams);
    LxStreamInfo lInfo(&lStream);
    EXPECT_EQ(lInfo.GetStatistics(lCase.mDisplayFPS).GetString(), lCase.mExpected);
}

// The base set that most statistics cases start from. The rates are chosen to show the rounding to
// two decimals: 29.974 becomes 29.97, and 123456789 divided by a million becomes 123.46. Receiver
// type 3 gives no marker, while 0 and 1 put an asterisk after Mbps.
const std::vector<Param> kExampleParams = {{Param::Integer, "BlockCount", 1234},
                                           {Param::Float, "AcquisitionRate", 29.974},
                                           {Param::Float, "Bandwidth", 123456789},
                                           {Param::Integer, "DataReceiverType", 3}};

// Returns a copy of the list with one parameter exchanged, leaving the shared kExampleParams as it
// is. The whole entry is replaced, flags and kind included, and keeps its place; a name not in the
// list is appended.
std::vector<Param> With(std::vector<Param> aParams, const Param& aReplacement)
{
    for (Param& lParam : aParams)
    {
        // One side is made a std::string so that the characters are compared; two const char
        // pointers would compare addresses.
        if (std::string(lParam.mName) == aReplacement.mName)
        {
            lParam = aReplacement;
            return aParams;
        }
    }
    aParams.push_back(aReplacement);
    return aParams;
}

// The rates and the display rate appear only from a block count of 2 on: 1, 0, -5 and a missing
// count leave all three at N/A. Above that, each value stands alone: an unavailable
// AcquisitionRate blanks only the FPS, and a display rate of 0 only the Display part. A value that
// is merely small is still printed, so a bandwidth of 999 gives 0.00 and not N/A. The last case
// uses the largest 32-bit unsigned number, which would print as -1 if it were treated as signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoStatistics,
    testing::Values(
        StatisticsCase{"GevExample", 0, LxDataReceiverTypeSocket, 0, kExampleParams, 30,
                       "GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"GevMarkedReceiver", 0, LxDataReceiverTypeSocket, 0,
                       With(kExampleParams, {Param::Integer, "DataReceiverType", 1}), 30,
                       "GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps*     Display: 30 FPS"},
        StatisticsCase{"ReceiverTypeZeroIsMarked", 0, LxDataReceiverTypeSocket, 0,
                       With(kExampleParams, {Param::Integer, "DataReceiverType", 0}), 30,
                       "GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps*     Display: 30 FPS"},
        StatisticsCase{"UnreadableReceiverTypeIsNotMarked", 0, LxDataReceiverTypeSocket, 0,
                       With(kExampleParams, {Param::Integer, "DataReceiverType", 1, true, false}), 30,
                       "GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"GevTcp", 0, LxDataReceiverTypeTCP, 0, kExampleParams, 30,
                       "GVSP/TCP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"U3vExample", 1, std::nullopt, 0, {{Param::Integer, "BlockCount", 1}}, 30,
                       "U3V Stream: 1 images    N/A FPS    N/A Mbps     Display: N/A FPS"},
        StatisticsCase{"BlockCountZeroHidesRates", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Integer, "BlockCount", 0}), 30,
                       "U3V Stream: 0 images    N/A FPS    N/A Mbps     Display: N/A FPS"},
        StatisticsCase{"BlockCountTwoShowsRates", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Integer, "BlockCount", 2}), 30,
                       "U3V Stream: 2 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"NegativeBlockCountHidesRates", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Integer, "BlockCount", -5}), 30,
                       "U3V Stream: -5 images    N/A FPS    N/A Mbps     Display: N/A FPS"},
        StatisticsCase{"DisplayZeroStaysNA", 1, std::nullopt, 0, kExampleParams, 0,
                       "U3V Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: N/A FPS"},
        StatisticsCase{"SmallBandwidth", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Float, "Bandwidth", 999}), 30,
                       "U3V Stream: 1234 images    29.97 FPS    0.00 Mbps     Display: 30 FPS"},
        StatisticsCase{"BandwidthOneAndAHalf", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Float, "Bandwidth", 1500000}), 30,
                       "U3V Stream: 1234 images    29.97 FPS    1.50 Mbps     Display: 30 FPS"},
        StatisticsCase{"UnavailableRateStaysNA", 1, std::nullopt, 0,
                       With(kExampleParams, {Param::Float, "AcquisitionRate", 29.974, false, true}), 30,
                       "U3V Stream: 1234 images    N/A FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"NoBlockCount", 1, std::nullopt, 0, {}, 30,
                       "U3V Stream: N/A images    N/A FPS    N/A Mbps     Display: N/A FPS"},
        StatisticsCase{"RtpTcp", 2, std::nullopt, 5000, kExampleParams, 30,
                       "RTP/TCP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"RtpUdp", 2, std::nullopt, 0, kExampleParams, 30,
                       "RTP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS"},
        StatisticsCase{"UnknownKindHasNoPrefix", 7, std::nullopt, 0, kExampleParams, 4294967295u,
                       "Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 4294967295 FPS"}),
    [](const testing::TestParamInfo<StatisticsCase>& aInfo) { return std::string(aInfo.param.mName); });

struct WarningsCase
{
    const char* mName;
    // Handed to GetWarnings as its argument; the reallocation is known to the caller and is not
    // read from a stream parameter.
    bool mReallocated;
    std::vector<Param> mParams;
    const char* mExpected;
};

// Names the case in test listings.
void PrintTo(const WarningsCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mName;
}

class StreamInfoWarnings : public testing::TestWithParam<WarningsCase>
{
};

// The kind of stream is fixed to U3V here, so even the resend warning has to depend on the
// parameter alone and not on the transport.
TEST_P(StreamInfoWarnings, ListsTheWords)
{
    const WarningsCase& lCase = GetParam();
    FakeStream lStream(LxStreamKindU3V);
    AddParams(lStream.Parameters(), lCase.mParams);
    LxStreamInfo lInfo(&lStream);
    EXPECT_EQ(lInfo.GetWarnings(lCase.mReallocated).GetString(), lCase.mExpected);
}

// The words come in a fixed order, with reallocated buffers first: Example adds BlocksDropped
// before ResendPacketRequested, yet resends are listed first. A counter adds its word only if it
// is an available, readable integer above 0. The case that adds nothing breaks this in five ways:
// zero, negative, unreadable, unavailable, and a float of 5 where an integer is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoWarnings,
    testing::Values(
        WarningsCase{"Example", true,
                     {{Param::Integer, "BlocksDropped", 1}, {Param::Integer, "ResendPacketRequested", 3}},
                     "Warnings: buffers reallocated, resends, device dropped images"},
        WarningsCase{"Nothing", false, {}, "Warnings: N/A"},
        WarningsCase{"OnlyReallocated", true, {}, "Warnings: buffers reallocated"},
        WarningsCase{"AllInTableOrder", false,
                     {{Param::Integer, "FullLineMissing", 1},
                      {Param::Integer, "PartialLineMissing", 1},
                      {Param::Integer, "BlocksDropped", 1},
                      {Param::Integer, "PipelineBlocksDropped", 1},
                      {Param::Integer, "BlockIDsMissing", 1},
                      {Param::Integer, "ResendPacketRequested", 1}},
                     "Warnings: resends, missing block IDs, pipeline dropped images, device dropped images, "
                     "partial lines missing, full lines missing"},
        WarningsCase{"ZeroNegativeAndUnreadableAddNothing", false,
                     {{Param::Integer, "ResendPacketRequested", 0},
                      {Param::Integer, "BlockIDsMissing", -4},
                      {Param::Integer, "BlocksDropped", 9, true, false},
                      {Param::Integer, "FullLineMissing", 9, false, true},
                      {Param::Float, "PipelineBlocksDropped", 5}},
                     "Warnings: N/A"}),
    [](const testing::TestParamInfo<WarningsCase>& aInfo) { return std::string(aInfo.param.mName); });

struct ErrorsCase
{
    const char* mName;
    std::vector<Param> mParams;
    const char* mExpected;
};

// Names the case in test listings.
void PrintTo(const ErrorsCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mName;
}

class StreamInfoErrors : public testing::TestWithParam<ErrorsCase>
{
};

TEST_P(StreamInfoErrors, BuildsTheLine)
{
    const ErrorsCase& lCase = GetParam();
    FakeStream lStream(LxStreamKindGEV);
    AddParams(lStream.Parameters(), lCase.mParams);
    LxStreamInfo lInfo(&lStream);
    EXPECT_EQ(lInfo.GetErrors().GetString(), lCase.mExpected);
}

// A value that cannot be read leaves its place empty, unlike in the statistics and warnings, where
// N/A stands for nothing to show. N/A for the last error means that it was read and is 0, so the
// entry name OK does not appear. The expected texts therefore end in a space where the last error
// is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoErrors,
    testing::Values(
        ErrorsCase{"NoErrors", {{Param::Integer, "ErrorCount", 0}, {Param::Enum, "LastError", 0}},
                   "Error count: 0    Last error: N/A"},
        ErrorsCase{"BothAbsent", {}, "Error count:     Last error: "},
        ErrorsCase{"LastErrorByName", {{Param::Integer, "ErrorCount", 12}, {Param::Enum, "LastError", 3}},
                   "Error count: 12    Last error: MISSING_PACKETS"},
        ErrorsCase{"UnreadableLastErrorShowsNothing",
                   {{Param::Integer, "ErrorCount", 2}, {Param::Enum, "LastError", 3, true, false}},
                   "Error count: 2    Last error: "}),
    [](const testing::TestParamInfo<ErrorsCase>& aInfo) { return std::string(aInfo.param.mName); });

// One run of the virtual camera: the transport to open, the fault to switch on, and the texts
// expected after the images were taken. mPrefix goes into a regular expression as it is, so it
// must not hold characters with a special meaning there.
struct VirtualCase
{
    const char* mName;
    const char* mTransport;
    const char* mPrefix;
    const char* mFault; // feature set to 3, or null
    const char* mWarnings;
    const char* mErrors; // a regular expression
};

// Names the case in test listings.
void PrintTo(const VirtualCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mName;
}

class StreamInfoOnTheVirtualCamera : public testing::TestWithParam<VirtualCase>
{
};

// Reads the texts through one LxStreamInfo before and after an acquisition, which shows that each
// call takes the current values and keeps none from an earlier one.
TEST_P(StreamInfoOnTheVirtualCamera, ReadsTheStreamsStatistics)
{
    const VirtualCase& lCase = GetParam();
    LxTest::QueuedVirtualCamera lCamera(lCase.mTransport);
    if (lCase.mFault != nullptr)
    {
        // The fault is set before the camera is opened. ASSERT ends the case here if that fails,
        // since the warnings expected later would have no cause.
        ASSERT_TRUE(lCamera.Set(lCase.mFault, "3"));
    }
    ASSERT_TRUE(lCamera.Open(4));
    LxStreamInfo lInfo(lCamera.GetStream());
    // Nothing has been received yet, so the block count is 0 and even the display rate of 25 is
    // held back.
    EXPECT_EQ(lInfo.GetStatistics(25).GetString(),
              std::string(lCase.mPrefix) + "Stream: 0 images    N/A FPS    N/A Mbps     Display: N/A FPS");

    // The stream is enabled before the camera starts to send, so that it is ready for the first
    // image.
    ASSERT_TRUE(lCamera.GetDevice().StreamEnable().IsOK());
    ASSERT_TRUE(lCamera.Features().ExecuteCommand("AcquisitionStart").IsOK());
    // Twelve images bring the block count well past 1, where the rates begin to show.
    for (int lFrame = 0; lFrame < 12; ++lFrame)
    {
        // Only a timeout ends the test. Other results pass, so an image that arrives damaged by
        // the chosen fault still counts as taken.
        ASSERT_NE(lCamera.TakeOne(), LxResult::TIMEOUT);
    }
    ASSERT_TRUE(lCamera.Features().ExecuteCommand("AcquisitionStop").IsOK());

    // The virtual receiver (data receiver type 3) carries no marker.
    EXPECT_THAT(lInfo.GetStatistics(25).GetString(),
                testing::MatchesRegex(std::string(lCase.mPrefix) +
                                      "Stream: [0-9]+ images    [0-9]+\\.[0-9][0-9] FPS    [0-9]+\\.[0-9][0-9] "
                                      "Mbps     Display: 25 FPS"));
    // Compared as a whole, so a fault must bring its own words and no others.
    EXPECT_EQ(lInfo.GetWarnings(false).GetString(), lCase.mWarnings);
    EXPECT_THAT(lInfo.GetErrors().GetString(), testing::MatchesRegex(lCase.mErrors));
}

// The three cases without a fault cover the prefixes and expect clean texts. Each of the others
// switches on one fault and expects the warnings that belong to it. Only missing packets also
// raise the error count, for which the expression asks for a number of at least 1, since the exact
// count is left open; resends, skipped block IDs and dropped images are warnings with an error
// count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoOnTheVirtualCamera,
    testing::Values(
        VirtualCase{"GigEVision", "GigEVision", "GVSP/UDP ", nullptr, "Warnings: N/A",
                    "Error count: 0    Last error: N/A"},
        VirtualCase{"USB3Vision", "USB3Vision", "U3V ", nullptr, "Warnings: N/A",
                    "Error count: 0    Last error: N/A"},
        VirtualCase{"RTP", "RTP", "RTP/UDP ", nullptr, "Warnings: N/A", "Error count: 0    Last error: N/A"},
        // The camera asks for the lost packets again, and the lines they held are missing.
        VirtualCase{"MissingPackets", "GigEVision", "GVSP/UDP ", "FaultMissingPacketsInterval",
                    "Warnings: resends, partial lines missing, full lines missing",
                    "Error count: [1-9][0-9]*    Last error: MISSING_PACKETS"},
        VirtualCase{"Resends", "GigEVision", "GVSP/UDP ", "FaultResendInterval", "Warnings: resends",
                    "Error count: 0    Last error: N/A"},
        VirtualCase{"SkippedBlockIDs", "GigEVision", "GVSP/UDP ", "FaultSkippedBlockIDInterval",
                    "Warnings: missing block IDs", "Error count: 0    Last error: N/A"},
        VirtualCase{"DeviceDrops", "GigEVision", "GVSP/UDP ", "FaultDeviceDropInterval",
                    "Warnings: device dropped images", "Error count: 0    Last error: N/A"}),
    [](const testing::TestParamInfo<VirtualCase>& aInfo) { return std::string(aInfo.param.mName); });

} // namespace
