/*
 * Checks how LxAcquisitionStateManager starts and stops a device, counts buffers and tells its
 * sinks. Most tests build a FakeDevice, which lists the calls it receives, and often a FakeStream
 * that hands buffers to the manager on the calling thread. RecordingSink keeps what the manager
 * announced, so a test can compare the returned result, the state, the device calls and the
 * notifications of one operation. The last test runs the same path against the virtual camera,
 * where the buffers come from another thread.
 */
#include <LxAppUtils/LxAcquisitionStateManager.h>

#include "Fixtures/FakeDevice.h"
#include "Fixtures/LogCapture.h"

#include <LxSdk/LxBuffer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using LxTest::FakeDevice;
using LxTest::FakeStream;
using LxTest::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// Records every notification; optionally runs an action inside it.
class RecordingSink : public LxAcquisitionStateEventSink
{
public:
    // Sinks that share one journal show the order in which they were told. The journal is borrowed
    // and must outlive the sink.
    explicit RecordingSink(std::string aName = "sink", std::vector<std::string>* aJournal = nullptr)
        : mName(std::move(aName)), mJournal(aJournal)
    {
    }

    void OnAcquisitionStateChanged(LxDevice* aDevice, LxStream* aStream, unsigned int aSource,
                                   LxAcquisitionState aState) override
    {
        // The state is stored before mAction runs, so a notification caused by the action is
        // appended after this one and mStates keeps the order of the changes.
        mStates.push_back(aState);
        mDevice = aDevice;
        mStream = aStream;
        mSource = aSource;
        // Overwritten by each notification, so it names the thread of the latest one only.
        mThread = std::this_thread::get_id();
        if (mJournal != nullptr)
        {
            mJournal->push_back(mName);
        }
        if (mAction)
        {
            mAction();
        }
    }

    std::string mName;
    std::vector<std::string>* mJournal;
    // Runs inside the notification, which lets a test call back into the manager while it is still
    // telling its sinks.
    std::function<void()> mAction;
    std::vector<LxAcquisitionState> mStates;
    LxDevice* mDevice = nullptr;
    LxStream* mStream = nullptr;
    unsigned int mSource = 0;
    std::thread::id mThread;
};

// A device ready for Start: unlocked, with the given acquisition mode.
void MakeStartable(FakeDevice& aDevice, const std::string& aMode, int64_t aFrameCount = -1)
{
    // A readable 0 makes a manager built on this device begin as Unlocked, so a later Locked must
    // come from Start.
    aDevice.Parameters().AddInteger("TLParamsLocked", 0);
    aDevice.AddAcquisitionMode(aMode);
    // The default of -1 leaves the feature out altogether, which the tests of a missing frame
    // count rely on.
    if (aFrameCount >= 0)
    {
        aDevice.Parameters().AddInteger("AcquisitionFrameCount", aFrameCount);
    }
}

// Hands out aCount buffers with the given operation result code.
void Deliver(FakeStream& aStream, uint32_t aCode, int aCount = 1)
{
    for (int lIndex = 0; lIndex < aCount; ++lIndex)
    {
        // Each round uses a new buffer that lives only until the round ends; the stream's
        // listeners see it during the Deliver call.
        LxBuffer lBuffer;
        lBuffer.SetOperationResult(LxResult(aCode));
        aStream.Deliver(&lBuffer);
    }
}

// Without a device the manager can still be built: it logs the error, keeps its source number and
// stays Unknown, and Start and Stop answer INVALID_PARAMETER instead of touching a device.
TEST(AcquisitionStateManager, NullDeviceIsUnknownAndRefusesStartAndStop)
{
    LogCapture lLog;
    FakeStream lStream;
    LxAcquisitionStateManager lManager(nullptr, &lStream, 3);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnknown);
    EXPECT_EQ(lManager.GetSource(), 3u);
    EXPECT_EQ(lLog.Count("The LxDevice provided was NULL. LxAcquisitionStateManager requires a valid LxDevice "
                         "object."),
              1u);

    const LxResult lStart = lManager.Start();
    EXPECT_EQ(lStart.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lStart.GetDescription().GetString(), "Cannot start, no device");
    const LxResult lStop = lManager.Stop();
    EXPECT_EQ(lStop.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lStop.GetDescription().GetString(), "Cannot stop, no device");

    // Never registered with the stream: buffers are not even looked at, so a
    // null one is not reported.
    lStream.Deliver(nullptr);
    EXPECT_EQ(lLog.Count("Unexpected error: a NULL buffer was returned."), 0u);
}

// One way a device can present "TLParamsLocked", with the state the manager must derive from it
// while it is constructed.
struct LockedCase
{
    const char* mName;
    // Must run before the manager is built, because the expected state is the one read by the
    // constructor.
    std::function<void(FakeDevice&)> mSetUp;
    LxAcquisitionState mExpected;
    const char* mMessage; // logged once, or null for no error
};

// Names the case in test listings.
void PrintTo(const LockedCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mName;
}

class AcquisitionStateManagerConstruction : public testing::TestWithParam<LockedCase>
{
};

TEST_P(AcquisitionStateManagerConstruction, ReadsTheLockedState)
{
    const LockedCase& lCase = GetParam();
    LogCapture lLog;
    FakeDevice lDevice;
    // The selector begins at 0 while the manager is built for source 1, so a selection left in
    // place would show in the check at the end.
    lDevice.AddSourceSelector(0);
    lCase.mSetUp(lDevice);
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 1);
    EXPECT_EQ(lManager.GetState(), lCase.mExpected);
    if (lCase.mMessage != nullptr)
    {
        EXPECT_EQ(lLog.Count(lCase.mMessage), 1u);
    }
    else
    {
        // Without an expected message, records below error priority are still accepted; only
        // errors fail the case.
        for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
        {
            EXPECT_LT(lRecord.mPriority, QxUtilsLib::PriorityError) << lRecord.mMessage;
        }
    }
    EXPECT_EQ(lDevice.GetSourceSelector(), 0);
    // Finding out the state must not start, stop or enable anything.
    EXPECT_THAT(lDevice.GetCalls(), IsEmpty());
}

// The feature may be an integer or a boolean. Only 0 and 1 are valid integers, so 2 and -1 give
// Unknown with an error. The unreadable rows hold 1 and true, so a value used in spite of the
// failed read would show up as Locked. The last argument turns mName into the test's name, which
// has to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcquisitionStateManagerConstruction,
    testing::Values(
        LockedCase{"IntegerZero", [](FakeDevice& aDevice) { aDevice.Parameters().AddInteger("TLParamsLocked", 0); },
                   LxAcquisitionStateUnlocked, nullptr},
        LockedCase{"IntegerOne", [](FakeDevice& aDevice) { aDevice.Parameters().AddInteger("TLParamsLocked", 1); },
                   LxAcquisitionStateLocked, nullptr},
        LockedCase{"IntegerTwo", [](FakeDevice& aDevice) { aDevice.Parameters().AddInteger("TLParamsLocked", 2); },
                   LxAcquisitionStateUnknown, "Unexpected TLParamsLocked value"},
        LockedCase{"IntegerNegative",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddInteger("TLParamsLocked", -1); },
                   LxAcquisitionStateUnknown, "Unexpected TLParamsLocked value"},
        LockedCase{"IntegerUnreadable",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddInteger("TLParamsLocked", 1, true, false); },
                   LxAcquisitionStateUnknown, "Error reading integer TLParamsLocked"},
        LockedCase{"BooleanTrue",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddBoolean("TLParamsLocked", true); },
                   LxAcquisitionStateLocked, nullptr},
        LockedCase{"BooleanFalse",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddBoolean("TLParamsLocked", false); },
                   LxAcquisitionStateUnlocked, nullptr},
        LockedCase{"BooleanUnreadable",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddBoolean("TLParamsLocked", true, true, false); },
                   LxAcquisitionStateUnknown, "Error reading boolean TLParamsLocked"},
        LockedCase{"Missing", [](FakeDevice&) {}, LxAcquisitionStateUnknown,
                   "Failed to retrieve TLParamsLocked parameter as either Integer or Boolean."},
        LockedCase{"OtherType",
                   [](FakeDevice& aDevice) { aDevice.Parameters().AddFloat("TLParamsLocked", 1.0); },
                   LxAcquisitionStateUnknown,
                   "Failed to retrieve TLParamsLocked parameter as either Integer or Boolean."}),
    [](const testing::TestParamInfo<LockedCase>& aInfo) { return std::string(aInfo.param.mName); });

// The fake notes the selected source with each call. All four calls must carry source=2 although
// the selector reads 0 before and after, which shows that the manager switches for the length of
// an operation and then puts the old value back.
TEST(AcquisitionStateManager, SourceIsSelectedDuringEachOperationAndRestoredAfter)
{
    FakeDevice lDevice;
    lDevice.AddSourceSelector(0);
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 2);

    ASSERT_TRUE(lManager.Start().IsOK());
    EXPECT_EQ(lDevice.GetSourceSelector(), 0);
    ASSERT_TRUE(lManager.Stop().IsOK());
    EXPECT_EQ(lDevice.GetSourceSelector(), 0);
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable source=2", "AcquisitionStart source=2",
                                                "AcquisitionStop source=2", "StreamDisable source=2"));
}

// With no selector on the device, the manager's source number 2 has no effect and the calls are
// noted without a source.
TEST(AcquisitionStateManager, WorksWithoutSourceSelector)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 2);
    ASSERT_TRUE(lManager.Start().IsOK());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    ASSERT_TRUE(lManager.Stop().IsOK());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStart", "AcquisitionStop",
                                                "StreamDisable"));
}

// The source is selected before anything else, so a refusal ends both Start and Stop with no
// device call and no notification. The state remains the Unlocked read at construction.
TEST(AcquisitionStateManager, SourceTheDeviceRefusesEndsStartBeforeAnything)
{
    FakeDevice lDevice;
    lDevice.AddSourceSelector(0);
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 9); // the selector has entries 0 to 3
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());

    EXPECT_FALSE(lManager.Start().IsOK());
    EXPECT_FALSE(lManager.Stop().IsOK());
    EXPECT_THAT(lDevice.GetCalls(), IsEmpty());
    EXPECT_THAT(lSink.mStates, IsEmpty());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
}

// An acquisition mode, the frame count the device offers, and the number of counted buffers after
// which the manager must stop by itself.
struct CountedCase
{
    const char* mMode;
    int64_t mFrameCount;     // -1: no "AcquisitionFrameCount" feature
    int mFramesBeforeStop;   // 0: never stops by itself
};

// Names the case in test listings.
void PrintTo(const CountedCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.mMode;
}

class AcquisitionStateManagerCounting : public testing::TestWithParam<CountedCase>
{
};

// Traced for MultiFrame with a count of 5: the loop delivers frames 1 to 4, each after two aborted
// buffers, and the state must stay Locked. One more aborted buffer changes nothing, and the fifth
// counted buffer brings the stop. Modes that never stop get 20 counted buffers instead.
TEST_P(AcquisitionStateManagerCounting, StopsAfterTheExpectedFrames)
{
    const CountedCase& lCase = GetParam();
    FakeDevice lDevice;
    MakeStartable(lDevice, lCase.mMode, lCase.mFrameCount);
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    RecordingSink lSink;
    ASSERT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());

    ASSERT_TRUE(lManager.Start().IsOK());
    EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked));

    // Aborted buffers never count; failed ones do.
    const int lFrames = lCase.mFramesBeforeStop > 0 ? lCase.mFramesBeforeStop : 20;
    for (int lFrame = 1; lFrame < lFrames; ++lFrame)
    {
        Deliver(lStream, LxResult::ABORTED, 2);
        // Odd frames are good and even ones have missing packets, so a count that skipped failed
        // buffers would stop too late.
        Deliver(lStream, lFrame % 2 == 0 ? LxResult::MISSING_PACKETS : LxResult::OK);
        ASSERT_EQ(lManager.GetState(), LxAcquisitionStateLocked) << "frame " << lFrame;
    }
    Deliver(lStream, LxResult::ABORTED);
    ASSERT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    // The deciding buffer is a failed one on purpose: it must be able to complete the count as
    // well.
    Deliver(lStream, LxResult::MISSING_PACKETS);

    if (lCase.mFramesBeforeStop > 0)
    {
        EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
        EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked, LxAcquisitionStateUnlocked));
        // The automatic stop sends the same two commands, in the same order, as a call of Stop.
        EXPECT_THAT(lDevice.GetCalls(),
                    ElementsAre("StreamEnable", "AcquisitionStart", "AcquisitionStop", "StreamDisable"));
        // Counting ended with the stop: later buffers change nothing.
        Deliver(lStream, LxResult::OK, 10);
        EXPECT_EQ(lDevice.GetCalls().size(), 4u);
    }
    else
    {
        // 20 counted buffers are well past the frame count of 5 in these rows, so the feature
        // alone does not cause a stop; the mode decides.
        EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
        EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked));
        EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStart"));
    }
    EXPECT_EQ(lSink.mDevice, &lDevice);
    EXPECT_EQ(lSink.mStream, &lStream);
    EXPECT_TRUE(lManager.UnregisterEventSink(&lSink).IsOK());
}

// SingleFrameReadout has a frame count of 7 yet stops after 1, so the single-frame modes ignore
// the feature. "multiframe" and "MultiFrames" never stop, because a mode must match in case and in
// full.
INSTANTIATE_TEST_SUITE_P(Modes, AcquisitionStateManagerCounting,
                         testing::Values(CountedCase{"SingleFrame", -1, 1}, CountedCase{"SingleFrameReadout", 7, 1},
                                         CountedCase{"MultiFrame", 5, 5}, CountedCase{"MultiFrameReadout", 5, 5},
                                         CountedCase{"MultiFrame", 1, 1}, CountedCase{"Continuous", 5, 0},
                                         CountedCase{"multiframe", 5, 0}, CountedCase{"MultiFrames", 5, 0}),
                         [](const testing::TestParamInfo<CountedCase>& aInfo) {
                             // The number keeps the two MultiFrame rows apart, as MultiFrame_5 and
                             // MultiFrame_1; GoogleTest requires unique names.
                             return std::string(aInfo.param.mMode) + "_" +
                                    std::to_string(aInfo.param.mFramesBeforeStop);
                         });

// With a limit of 3, two buffers before Start and two after it would make 4 and cause a stop if
// the count were carried over. The state is still Locked, so Start set the count back.
TEST(AcquisitionStateManager, CountingRestartsWithEveryStart)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "MultiFrame", 3);
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);

    // Buffers before Start count but are forgotten by Start.
    Deliver(lStream, LxResult::OK, 2);
    ASSERT_TRUE(lManager.Start().IsOK());
    Deliver(lStream, LxResult::OK, 2);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    ASSERT_TRUE(lManager.Stop().IsOK());

    // A manual stop ends counting too; the next Start counts afresh.
    Deliver(lStream, LxResult::OK, 5);
    // The five buffers delivered while stopped exceed the limit too, yet this run must again take
    // exactly three: Locked after two, Unlocked after the third.
    ASSERT_TRUE(lManager.Start().IsOK());
    Deliver(lStream, LxResult::OK, 2);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    Deliver(lStream, LxResult::OK);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
}

// The refusal rests on the manager's state and comes before any command, so the device sees only
// the two calls of the first Start.
TEST(AcquisitionStateManager, SecondStartIsAStateError)
{
    LogCapture lLog;
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    ASSERT_TRUE(lManager.Start().IsOK());

    const LxResult lSecond = lManager.Start();
    EXPECT_EQ(lSecond.GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(lSecond.GetDescription().GetString(), "Cannot start, state already set to locked");
    EXPECT_EQ(lLog.Count("Cannot start, state already set to locked"), 1u);
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStart"));
}

// Only a state known to be locked is in the way of Start. Unknown is let through, or a device
// without a readable "TLParamsLocked" could never be started by the manager.
TEST(AcquisitionStateManager, StartFromTheUnknownStateIsAllowed)
{
    FakeDevice lDevice;
    lDevice.AddAcquisitionMode("Continuous"); // no "TLParamsLocked"
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    ASSERT_EQ(lManager.GetState(), LxAcquisitionStateUnknown);
    EXPECT_TRUE(lManager.Start().IsOK());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
}

// A failed StreamEnable does not cut Start short: AcquisitionStart is still sent, and the enabling
// error is returned afterwards. As the stream was not enabled, the state stays Unlocked and no
// sink is told.
TEST(AcquisitionStateManager, FailedStreamEnableIsReportedAfterAcquisitionStart)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    // The code 77 is given only to show that it does not come back: the result keeps the main code
    // and the description.
    lDevice.SetStreamEnableResult(LxResult(LxResult::ACCESS_DENIED, 77, LxString("channel busy")));
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());

    const LxResult lResult = lManager.Start();
    EXPECT_EQ(lResult.GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lResult.GetDescription().GetString(), "channel busy");
    // The SDK's operating-system code is not carried inward.
    EXPECT_EQ(lResult.GetOSCode(), 0u);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    EXPECT_THAT(lSink.mStates, IsEmpty());
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStart"));
}

// The state becomes Locked as soon as the stream is enabled, and errors after that point do not
// undo it. A caller whose Start failed in this way has to call Stop to unlock the device again.
TEST(AcquisitionStateManager, FailuresAfterEnablingLeaveTheStateLocked)
{
    struct Case
    {
        const char* mMode;
        bool mFrameCount;
        const char* mFailingCommand;
        uint32_t mExpectedCode;
    };
    const Case kCases[] = {
        {nullptr, false, nullptr, LxResult::NOT_FOUND},                       // no "AcquisitionMode"
        {"MultiFrame", false, nullptr, LxResult::NOT_FOUND},                   // no "AcquisitionFrameCount"
        {"Continuous", false, "AcquisitionStart", LxResult::TIMEOUT},          // the command fails
    };
    for (const Case& lCase : kCases)
    {
        // Names the row in a failure message, since all rows run in one test.
        SCOPED_TRACE(lCase.mMode != nullptr ? lCase.mMode : "no mode");
        FakeDevice lDevice;
        lDevice.Parameters().AddInteger("TLParamsLocked", 0);
        if (lCase.mMode != nullptr)
        {
            lDevice.AddAcquisitionMode(lCase.mMode);
        }
        if (lCase.mFailingCommand != nullptr)
        {
            lDevice.FailCommand(lCase.mFailingCommand, LxResult(LxResult::TIMEOUT, LxString("no answer")));
        }
        FakeStream lStream;
        LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
        EXPECT_EQ(lManager.Start().GetCode(), lCase.mExpectedCode);
        EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
        // The list ends with StreamEnable in all three rows: no StreamDisable follows the error,
        // and the fake does not list an AcquisitionStart that was made to fail.
        EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable"));
    }
}

// Start fails once the stream is enabled, so the state is Locked and counting is on, but no number
// of frames is known. The first buffer that counts therefore causes the stop, although
// AcquisitionStart was never sent; aborted buffers are still passed over.
TEST(AcquisitionStateManager, UnreadableFrameCountStopsAtTheFirstCountedBuffer)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "MultiFrame");
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    EXPECT_EQ(lManager.Start().GetCode(), LxResult::NOT_FOUND);

    Deliver(lStream, LxResult::ABORTED);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    Deliver(lStream, LxResult::OK);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStop", "StreamDisable"));
}

// Unlike Start, Stop does not look at the state first. Each call sends both commands and tells the
// sinks Unlocked, even when nothing has changed, so a sink must expect the same state twice in a
// row.
TEST(AcquisitionStateManager, StopWhenUnlockedStillStopsAndTells)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());
    ASSERT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);

    EXPECT_TRUE(lManager.Stop().IsOK());
    EXPECT_TRUE(lManager.Stop().IsOK());
    EXPECT_THAT(lDevice.GetCalls(),
                ElementsAre("AcquisitionStop", "StreamDisable", "AcquisitionStop", "StreamDisable"));
    EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateUnlocked, LxAcquisitionStateUnlocked));
}

// When AcquisitionStop fails, Stop returns its error before StreamDisable: the stream stays
// enabled, the state stays Locked and the sinks hear nothing. Counting goes on as well, so each
// further counted buffer tries the stop again.
TEST(AcquisitionStateManager, FailedAcquisitionStopKeepsCountingAndRetries)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "SingleFrame");
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());
    ASSERT_TRUE(lManager.Start().IsOK());

    lDevice.FailCommand("AcquisitionStop", LxResult(LxResult::TIMEOUT, LxString("no answer")));
    const LxResult lStop = lManager.Stop();
    EXPECT_EQ(lStop.GetCode(), LxResult::TIMEOUT);
    EXPECT_EQ(lStop.GetDescription().GetString(), "no answer");
    Deliver(lStream, LxResult::OK); // the automatic stop fails the same way
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    EXPECT_TRUE(lDevice.IsStreamEnabled());

    // A default LxResult is a success, so from here on the command works again.
    lDevice.FailCommand("AcquisitionStop", LxResult());
    Deliver(lStream, LxResult::OK); // counting is still on: this one stops
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    EXPECT_FALSE(lDevice.IsStreamEnabled());
    // Neither of the two failed stops left a notification between Locked and Unlocked.
    EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked, LxAcquisitionStateUnlocked));
}

// The counterpart of the previous test: here AcquisitionStop succeeds, which ends counting, and
// StreamDisable fails. The state stays Locked, but no later buffer tries again.
TEST(AcquisitionStateManager, FailedStreamDisableEndsCountingButStaysLocked)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "SingleFrame");
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    ASSERT_TRUE(lManager.Start().IsOK());

    lDevice.SetStreamDisableResult(LxResult(LxResult::NOT_CONNECTED, LxString("gone")));
    Deliver(lStream, LxResult::OK);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
    // Had counting still been on, these three buffers would have added more AcquisitionStop calls
    // to the list.
    Deliver(lStream, LxResult::OK, 3);
    EXPECT_THAT(lDevice.GetCalls(),
                ElementsAre("StreamEnable", "AcquisitionStart", "AcquisitionStop", "StreamDisable"));

    // A stop by hand remains possible. It meets the same StreamDisable error and passes it on to
    // the caller.
    const LxResult lStop = lManager.Stop();
    EXPECT_EQ(lStop.GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_EQ(lStop.GetDescription().GetString(), "gone");
}

// In SingleFrame mode one counted buffer is enough to stop, so the Locked state at the end proves
// that the null buffer was not counted.
TEST(AcquisitionStateManager, NullBufferIsLoggedAndIgnored)
{
    LogCapture lLog;
    FakeDevice lDevice;
    MakeStartable(lDevice, "SingleFrame");
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    ASSERT_TRUE(lManager.Start().IsOK());
    lStream.Deliver(nullptr);
    EXPECT_EQ(lLog.Count("Unexpected error: a NULL buffer was returned."), 1u);
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateLocked);
}

TEST(AcquisitionStateManager, DestructionUnregistersFromTheStreamAndTellsNobody)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "SingleFrame");
    FakeStream lStream;
    RecordingSink lSink;
    {
        // The inner scope destroys the manager while the device, the stream and the sink live on,
        // so the buffer delivered afterwards has somewhere to go.
        LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
        EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());
        ASSERT_TRUE(lManager.Start().IsOK());
    }
    // A buffer after destruction reaches no manager (ASan would see a use
    // after free) and stops nothing.
    Deliver(lStream, LxResult::OK);
    EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked));
    EXPECT_THAT(lDevice.GetCalls(), ElementsAre("StreamEnable", "AcquisitionStart"));
    // The destructor does not stop the acquisition. An owner who wants the stream disabled has to
    // call Stop before letting the manager go.
    EXPECT_TRUE(lDevice.IsStreamEnabled());
}

// Sinks are told in the order of their registration. A null or repeated sink is refused with a
// described error, while removing an unknown one gives NOT_FOUND without a description.
TEST(AcquisitionStateManager, RegistrationCodesAndOrder)
{
    LogCapture lLog;
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 5);
    std::vector<std::string> lJournal;
    RecordingSink lFirst("first", &lJournal);
    RecordingSink lSecond("second", &lJournal);
    RecordingSink lThird("third", &lJournal);

    const LxResult lNull = lManager.RegisterEventSink(nullptr);
    EXPECT_EQ(lNull.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lNull.GetDescription().GetString(), "aEventSink parameter cannot be NULL.");
    // The message is logged for the refused null sink as well, so it does not prove that a
    // registration took place.
    EXPECT_EQ(lLog.Count("Registering new LxStreamEventSink"), 1u);

    // Registered out of the order in which they were declared, so the journal can only match if
    // the manager follows the order of registration.
    EXPECT_TRUE(lManager.RegisterEventSink(&lSecond).IsOK());
    EXPECT_TRUE(lManager.RegisterEventSink(&lFirst).IsOK());
    EXPECT_TRUE(lManager.RegisterEventSink(&lThird).IsOK());
    // The refused second registration must not add an entry either: the journal after Start names
    // "first" once.
    const LxResult lTwice = lManager.RegisterEventSink(&lFirst);
    EXPECT_EQ(lTwice.GetCode(), LxResult::GENERIC_ERROR);
    EXPECT_EQ(lTwice.GetDescription().GetString(), "Event sink already registered.");

    ASSERT_TRUE(lManager.Start().IsOK());
    EXPECT_THAT(lJournal, ElementsAre("second", "first", "third"));
    EXPECT_EQ(lFirst.mSource, 5u);

    // Cleared so that the count below covers only the one removal that follows.
    lLog.Clear();
    EXPECT_TRUE(lManager.UnregisterEventSink(&lFirst).IsOK());
    EXPECT_EQ(lLog.Count("Unregistering LxDeviceEventSink"), 1u);
    const LxResult lUnknown = lManager.UnregisterEventSink(&lFirst);
    EXPECT_EQ(lUnknown.GetCode(), LxResult::NOT_FOUND);
    EXPECT_FALSE(lUnknown.HasDescription());
    const LxResult lNullOut = lManager.UnregisterEventSink(nullptr);
    EXPECT_EQ(lNullOut.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lNullOut.GetDescription().GetString(), "aEventSink parameter cannot be NULL.");

    // Unregistering keeps the order of the others; registering again appends.
    lJournal.clear();
    EXPECT_TRUE(lManager.RegisterEventSink(&lFirst).IsOK());
    ASSERT_TRUE(lManager.Stop().IsOK());
    EXPECT_THAT(lJournal, ElementsAre("second", "third", "first"));
}

// A sink may register and unregister sinks, itself included, while the manager is telling the
// list. The calls must neither deadlock nor upset the walk in progress.
TEST(AcquisitionStateManager, SinksMayChangeTheListWhileBeingTold)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    std::vector<std::string> lJournal;
    RecordingSink lLeaving("leaving", &lJournal);
    RecordingSink lRemoved("removed", &lJournal);
    RecordingSink lStaying("staying", &lJournal);
    RecordingSink lLate("late", &lJournal);
    std::vector<uint32_t> lCodes;
    // Runs as the first sink in the list is told. It removes itself and the next sink, tries the
    // second removal again, then adds a new sink twice. The repeated calls show that each change
    // takes effect at once: they give NOT_FOUND and GENERIC_ERROR.
    lLeaving.mAction = [&] {
        lCodes.push_back(lManager.UnregisterEventSink(&lLeaving).GetCode());
        lCodes.push_back(lManager.UnregisterEventSink(&lRemoved).GetCode());
        lCodes.push_back(lManager.UnregisterEventSink(&lRemoved).GetCode());
        lCodes.push_back(lManager.RegisterEventSink(&lLate).GetCode());
        lCodes.push_back(lManager.RegisterEventSink(&lLate).GetCode());
        lLeaving.mAction = nullptr;
    };
    EXPECT_TRUE(lManager.RegisterEventSink(&lLeaving).IsOK());
    EXPECT_TRUE(lManager.RegisterEventSink(&lRemoved).IsOK());
    EXPECT_TRUE(lManager.RegisterEventSink(&lStaying).IsOK());

    ASSERT_TRUE(lManager.Start().IsOK());
    // The removed sink is not called later in the same walk; the late one is
    // told from the next change on.
    EXPECT_THAT(lJournal, ElementsAre("leaving", "staying"));
    // The codes are gathered inside the action and compared here, after the walk, in the order of
    // the five calls.
    EXPECT_THAT(lCodes, ElementsAre(LxResult::OK, LxResult::OK, LxResult::NOT_FOUND, LxResult::OK,
                                    LxResult::GENERIC_ERROR));

    lJournal.clear();
    ASSERT_TRUE(lManager.Stop().IsOK());
    // The next change reaches the list as the action left it, with the late sink at the end.
    EXPECT_THAT(lJournal, ElementsAre("staying", "late"));
}

// Stop is called while Start is still telling its sinks, so the manager has to allow a full
// operation nested in a notification. Start itself still returns OK, although the state is already
// Unlocked when it does.
TEST(AcquisitionStateManager, SinkMayStopFromInsideItsNotification)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "Continuous");
    LxAcquisitionStateManager lManager(&lDevice, nullptr, 0);
    RecordingSink lStopper("stopper");
    RecordingSink lWatcher("watcher");
    lStopper.mAction = [&] {
        lStopper.mAction = nullptr;
        EXPECT_TRUE(lManager.Stop().IsOK());
    };
    EXPECT_TRUE(lManager.RegisterEventSink(&lStopper).IsOK());
    EXPECT_TRUE(lManager.RegisterEventSink(&lWatcher).IsOK());

    ASSERT_TRUE(lManager.Start().IsOK());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    // Each sink is told the state as it stands when it is called, so the last
    // word every sink hears matches the final state.
    EXPECT_THAT(lStopper.mStates, ElementsAre(LxAcquisitionStateLocked, LxAcquisitionStateUnlocked));
    // Only the last state is checked, because how often the watcher is told, and whether it ever
    // hears Locked, is not part of the promise.
    EXPECT_EQ(lWatcher.mStates.back(), LxAcquisitionStateUnlocked);
}

// The buffer that completes the count triggers the stop inside its own delivery, so the sinks are
// told on the thread that delivers. Code in a sink must be ready for that.
TEST(AcquisitionStateManager, AutomaticStopRunsOnTheStreamsThread)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "MultiFrame", 50);
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());
    ASSERT_TRUE(lManager.Start().IsOK());

    std::thread lStreamThread([&] { Deliver(lStream, LxResult::OK, 50); });
    // Joining first makes the sink's fields, written on the other thread, ready to be read here
    // without a lock.
    lStreamThread.join();
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    // Start had set mThread to this thread; a different id now shows that the Unlocked
    // notification came from the delivering thread.
    EXPECT_NE(lSink.mThread, std::this_thread::get_id());
}

// One thread delivers buffers without pause while this one starts and stops, so automatic stops
// after three frames can fall anywhere among the manual calls. The test looks for deadlocks, data
// races and a wrong final state, not for one fixed sequence.
TEST(AcquisitionStateManager, CallerAndStreamThreadsRaceSafely)
{
    FakeDevice lDevice;
    MakeStartable(lDevice, "MultiFrame", 3);
    FakeStream lStream;
    LxAcquisitionStateManager lManager(&lDevice, &lStream, 0);
    std::atomic<bool> lDone{false};
    std::thread lStreamThread([&] {
        while (!lDone.load())
        {
            Deliver(lStream, LxResult::OK);
        }
    });
    for (int lRound = 0; lRound < 200; ++lRound)
    {
        const LxResult lStart = lManager.Start();
        // The outcome of Start depends on the timing, so a refusal because of the state is
        // accepted too; any other error is not.
        EXPECT_TRUE(lStart.IsOK() || lStart.GetCode() == LxResult::STATE_ERROR);
        // Stop has to succeed whether or not the automatic stop came first, and it gives the next
        // round an unlocked state to begin from.
        EXPECT_TRUE(lManager.Stop().IsOK());
    }
    // Buffers that arrive between the last Stop and this line change nothing, because counting has
    // ended; the final state is therefore certain.
    lDone = true;
    lStreamThread.join();
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    EXPECT_FALSE(lDevice.IsStreamEnabled());
}

TEST(AcquisitionStateManager, VirtualCameraInMultiFrameStopsByItself)
{
    LxTest::QueuedVirtualCamera lCamera;
    ASSERT_TRUE(lCamera.Set("AcquisitionMode", "MultiFrame"));
    ASSERT_TRUE(lCamera.Set("AcquisitionFrameCount", "5"));
    ASSERT_TRUE(lCamera.Open(8));
    // Built for source 1 while the selector is expected to read Source0 at the end, so this also
    // checks on the virtual camera that the selection is put back.
    LxAcquisitionStateManager lManager(&lCamera.GetDevice(), lCamera.GetStream(), 1);
    ASSERT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    RecordingSink lSink;
    EXPECT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());

    // The camera delivers as fast as buffers are queued, so the automatic
    // stop may well come before Start has returned.
    ASSERT_TRUE(lManager.Start().IsOK());
    for (int lFrame = 0; lFrame < 4; ++lFrame)
    {
        // The state is not checked in this loop: the camera may be ahead of the retrieval, so the
        // manager may already have stopped.
        ASSERT_EQ(lCamera.TakeOne(), LxResult::OK) << "frame " << lFrame;
    }
    ASSERT_EQ(lCamera.TakeOne(), LxResult::OK);
    // The stream tells the manager before the buffer reaches the retriever, so
    // the automatic stop is complete once the fifth buffer is here.
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    // Begins as -1 so that a read which fails cannot pass for an unlocked 0.
    int64_t lLocked = -1;
    EXPECT_TRUE(lCamera.Features().GetIntegerValue("TLParamsLocked", lLocked).IsOK());
    EXPECT_EQ(lLocked, 0);
    LxString lSource;
    EXPECT_TRUE(lCamera.Features().GetEnumValue("SourceSelector", lSource).IsOK());
    EXPECT_EQ(lSource.GetString(), "Source0");
    // No sixth buffer may come: the stop has really ended the acquisition.
    EXPECT_EQ(lCamera.TakeOne(200), LxResult::TIMEOUT);
    EXPECT_TRUE(lManager.UnregisterEventSink(&lSink).IsOK());
    EXPECT_THAT(lSink.mStates, ElementsAre(LxAcquisitionStateLocked, LxAcquisitionStateUnlocked));
    // As with the fake stream, the last notification came from the thread that delivers the
    // buffers and not from the caller of Start.
    EXPECT_NE(lSink.mThread, std::this_thread::get_id());
}

} // namespace
