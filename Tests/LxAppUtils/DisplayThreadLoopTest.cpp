// The display thread's main loop: callback order, the error filter, the image
// check, the rate decision, buffer bookkeeping, resets, restarts and stopping.

#include "Fixtures/LogCapture.h"
#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <QxUtils/QxThread.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using LxTest::DisplayEvent;
using LxTest::ScriptedPayload;

namespace
{

// Drives the display thread with scripted payloads and checks the callbacks it records, the
// buffers it holds and how it starts, resets and stops. Most tests share a fixture: they set
// options, start the display, push payloads, wait for a number of Done or Retrieved events and
// then compare. Event counts keep growing over restarts, so a wait names the total since the
// fixture was built. Tests of the frame rate put a manual clock in place before the start, so that
// real time does not decide which frame is due. At teardown the display is stopped and every
// buffer must be back.
ScriptedPayload Image(uint64_t aBlockID)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    lPayload.mFill = static_cast<uint8_t>(aBlockID);
    return lPayload;
}

// Sets exactly one of the two field flags, so aOdd = false means an even field, never a
// progressive image. An odd field is woven with the even field whose block ID follows directly.
ScriptedPayload Field(uint64_t aBlockID, bool aOdd)
{
    ScriptedPayload lPayload = Image(aBlockID);
    lPayload.mInterlacedOdd = aOdd;
    lPayload.mInterlacedEven = !aOdd;
    return lPayload;
}

ScriptedPayload H264(uint64_t aBlockID)
{
    ScriptedPayload lPayload;
    lPayload.mPayloadType = LxPayloadTypeH264;
    lPayload.mBlockID = aBlockID;
    // An IDR slice start; the display thread never parses it.
    lPayload.mData = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00};
    return lPayload;
}

// The content is the same for each type, so a test that uses these payloads depends on the type
// alone.
ScriptedPayload Raw(uint64_t aBlockID, LxPayloadType aType)
{
    ScriptedPayload lPayload;
    lPayload.mPayloadType = aType;
    lPayload.mBlockID = aBlockID;
    lPayload.mData.assign(32, 0x5A);
    return lPayload;
}

// Reduces events to their kinds, so that a whole callback sequence can be compared in one
// assertion.
std::vector<DisplayEvent::Kind> Kinds(const std::vector<DisplayEvent>& aEvents)
{
    std::vector<DisplayEvent::Kind> lKinds;
    lKinds.reserve(aEvents.size());
    for (const DisplayEvent& lEvent : aEvents)
    {
        lKinds.push_back(lEvent.mKind);
    }
    return lKinds;
}

class DisplayThreadLoop : public ::testing::Test
{
protected:
    // Many tests have stopped the display themselves, so Stop must also succeed when nothing is
    // running. If it fails, the assertion skips the buffer check, which would mean little with the
    // thread still active.
    void TearDown() override
    {
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
        ExpectEveryBufferBack();
    }

    // Call this only once the display has stopped: a running thread keeps its last processed
    // buffer. The total is compared as well, since a buffer that left the pipeline's books
    // altogether would not show up as held by the application.
    void ExpectEveryBufferBack()
    {
        const LxPipelineBufferCounts lCounts = mRig.GetPipeline().GetBufferCounts();
        EXPECT_EQ(lCounts.mInApplication, 0u);
        EXPECT_EQ(lCounts.Total(), mRig.GetBufferCount());
    }

    // Counts what the pipeline has handed out; in these tests the display thread is the one that
    // takes buffers from it. The number changes while the thread works, so tests poll it with
    // WaitUntil unless a call has just settled it.
    uint32_t HeldByDisplay() { return mRig.GetPipeline().GetBufferCounts().mInApplication; }

    // Passes no feature array, which Start accepts. A failed assertion leaves only this helper,
    // and the calling test goes on.
    void Start() { ASSERT_TRUE(mDisplay.Start(&mRig.GetPipeline(), nullptr).IsOK()); }

    // Pushes payloads one at a time, moving the clock by aStepMs after each
    // one is finished, and waits until each has reached the thread.
    void PushPaced(const std::vector<ScriptedPayload>& aPayloads, LxTest::ManualTicks& aTicks,
                   int64_t aStepMs)
    {
        for (const ScriptedPayload& lPayload : aPayloads)
        {
            // Both totals are read before the push, so the waits below are for this payload's own
            // events, whatever was recorded earlier.
            const size_t lRetrieved = mDisplay.Count(DisplayEvent::Retrieved);
            const size_t lDone = mDisplay.Count(DisplayEvent::Done);
            mRig.GetStream().Push(lPayload);
            ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Retrieved, lRetrieved + 1));
            // Every payload must reach Done, so a failed buffer may be paced only with partial
            // images kept; otherwise this wait would fail.
            ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, lDone + 1));
            // The clock moves only after the payload is finished, so its rate decision still saw
            // the old time. With a step of 10 the payloads are judged at t, t + 10, t + 20 and so
            // on.
            aTicks.Advance(aStepMs);
        }
    }

    LxTest::ScriptedPipeline mRig;
    LxTest::RecordingDisplayThread mDisplay;
};

TEST_F(DisplayThreadLoop, EachBufferGetsItsCallbacksInOrder)
{
    LxTest::ManualTicks lTicks(1000, 1000);
    mDisplay.SetBufferLogAllEnabled(true);
    Start();
    mRig.GetStream().Push({Image(1), Image(2), Image(3)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 3));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());

    const std::vector<DisplayEvent> lEvents = mDisplay.GetEvents();
    using K = DisplayEvent::Kind;
    // With every buffer logged, each one yields five events, so those of buffer n, counted from 0,
    // start at index 5 * n: for the second buffer Retrieved is event 5, Overlay 7, Display 8 and
    // Done 9.
    const std::vector<K> lOne = {K::Retrieved, K::Log, K::Overlay, K::Display, K::Done};
    std::vector<K> lExpected;
    for (int lIndex = 0; lIndex < 3; lIndex++)
    {
        lExpected.insert(lExpected.end(), lOne.begin(), lOne.end());
    }
    ASSERT_EQ(Kinds(lEvents), lExpected);
    for (size_t lIndex = 0; lIndex < 3; lIndex++)
    {
        const DisplayEvent& lRetrieved = lEvents[lIndex * 5];
        EXPECT_EQ(lRetrieved.mBlockID, lIndex + 1);
        EXPECT_EQ(lEvents[lIndex * 5 + 2].mText, "");
        // Borrowed from inside OnBufferTextOverlay, where the mutex is held already.
        EXPECT_EQ(lEvents[lIndex * 5 + 2].mBuffer, lRetrieved.mBuffer);
        EXPECT_EQ(lEvents[lIndex * 5 + 3].mBuffer, lRetrieved.mBuffer);
        EXPECT_EQ(lEvents[lIndex * 5 + 4].mBuffer, lRetrieved.mBuffer);
        EXPECT_TRUE(lEvents[lIndex * 5 + 3].mLatestMatches);
        EXPECT_TRUE(lEvents[lIndex * 5 + 4].mLatestMatches);
    }
}

TEST_F(DisplayThreadLoop, TargetZeroShowsNothingButFinishesEveryBuffer)
{
    LxTest::ManualTicks lTicks(1000, 1000);
    mDisplay.SetTargetFPS(0);
    mDisplay.SetBufferLogAllEnabled(true);
    Start();
    // H.264 and woven frames have a rate limit of their own, apart from the target. They are in
    // this list because a target of 0 must hold them back as well.
    mRig.GetStream().Push({Image(1), H264(2), Field(3, true), Field(4, false), Image(5)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 5));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());

    EXPECT_EQ(mDisplay.Count(DisplayEvent::Retrieved), 5u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Log), 5u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Overlay), 0u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 0u);
    EXPECT_EQ(mDisplay.GetFPS(), 0u);
}

class DisplayThreadErrorFilter : public DisplayThreadLoop, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DisplayThreadErrorFilter, FailedBufferIsDroppedUnlessPartialImagesAreKept)
{
    const bool lKeep = GetParam();
    LxTest::ManualTicks lTicks(1000, 1000);
    mDisplay.SetKeepPartialImagesEnabled(lKeep);
    mDisplay.SetBufferLogErrorEnabled(true);
    Start();
    ScriptedPayload lFailed = Image(2);
    lFailed.mResult = LxResult::MISSING_PACKETS;
    mRig.GetStream().Push({Image(1), lFailed, Image(3)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Retrieved, 3));
    // Done cannot stand alone here: without partial images the failed buffer never gets it, so 2
    // is the full number. Waiting for three Retrieved events first makes sure that the failed one
    // was seen at all.
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, lKeep ? 3 : 2));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());

    using K = DisplayEvent::Kind;
    // The failed buffer is retrieved and logged in both variants; the setting decides only whether
    // overlay, display and done follow. The other two have no Log event, because they succeeded
    // and the three IDs have no gap.
    std::vector<K> lExpected = {K::Retrieved, K::Overlay, K::Display, K::Done, K::Retrieved, K::Log};
    if (lKeep)
    {
        lExpected.insert(lExpected.end(), {K::Overlay, K::Display, K::Done});
    }
    lExpected.insert(lExpected.end(), {K::Retrieved, K::Overlay, K::Display, K::Done});
    const std::vector<DisplayEvent> lEvents = mDisplay.GetEvents();
    EXPECT_EQ(Kinds(lEvents), lExpected);
    const std::vector<DisplayEvent> lDone = mDisplay.GetEvents(DisplayEvent::Done);
    std::vector<uint64_t> lDoneIDs;
    lDoneIDs.reserve(lDone.size());
    for (const DisplayEvent& lEvent : lDone)
    {
        lDoneIDs.push_back(lEvent.mBlockID);
    }
    EXPECT_EQ(lDoneIDs, lKeep ? std::vector<uint64_t>({1, 2, 3}) : std::vector<uint64_t>({1, 3}));
}

INSTANTIATE_TEST_SUITE_P(KeepPartialImages, DisplayThreadErrorFilter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) { return aInfo.param ? "Kept" : "Dropped"; });

// mChange is a plain function pointer, so only lambdas without captures fit. mName becomes part of
// the test's name and must be unique, made of letters and digits.
struct ImageCheckCase
{
    const char* mName;
    void (*mChange)(ScriptedPayload&);
    bool mShown;
};

class DisplayThreadImageCheck : public DisplayThreadLoop, public ::testing::WithParamInterface<ImageCheckCase>
{
};

TEST_P(DisplayThreadImageCheck, OnlySoundImagesAreShownButAllAreDone)
{
    LxTest::ManualTicks lTicks(1000, 1000);
    Start();
    ScriptedPayload lPayload = Image(1);
    GetParam().mChange(lPayload);
    mRig.GetStream().Push(lPayload);
    // Done is awaited because a refused image gets it too. After that and the stop, a missing
    // Display event means that the image was refused and not merely late.
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), GetParam().mShown ? 1u : 0u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Done), 1u);
}

// The cases below take this as the size of a buffer: 65536 bytes. An acquired size of 65537 is one
// byte too many.
constexpr uint32_t kBufferSize = 64 * 1024;

INSTANTIATE_TEST_SUITE_P(Cases, DisplayThreadImageCheck,
                         ::testing::Values(ImageCheckCase{"Sound", [](ScriptedPayload&) {}, true},
                                           ImageCheckCase{"NoImageGeometry",
                                                          [](ScriptedPayload& aPayload)
                                                          {
                                                              aPayload.mWidth = 0;
                                                              aPayload.mData.assign(16, 0);
                                                          },
                                                          false},
                                           ImageCheckCase{"AcquiredBeyondBuffer",
                                                          [](ScriptedPayload& aPayload)
                                                          { aPayload.mAcquiredSize = kBufferSize + 1; },
                                                          false},
                                           // (A required size beyond the buffer never arrives: the pipeline
                                           // grows its buffers for such a payload instead of delivering it.)
                                           ImageCheckCase{"TrailingPaddingLargerThanRequired",
                                                          [](ScriptedPayload& aPayload)
                                                          {
                                                              // The trailing padding of 16 is more than the whole
                                                              // required size of 8, so no image size is left once
                                                              // it is taken off.
                                                              aPayload.mPaddingY = 16;
                                                              aPayload.mRequiredSize = 8;
                                                          },
                                                          false},
                                           ImageCheckCase{"AcquiredBeyondBufferOnlyByTrailingPadding",
                                                          [](ScriptedPayload& aPayload)
                                                          {
                                                              aPayload.mPaddingY = 16;
                                                              // 65552 bytes were acquired, but 16 of them are
                                                              // trailing padding. The remaining 65536 fit exactly,
                                                              // so the image is shown: padding does not count
                                                              // against the buffer.
                                                              aPayload.mAcquiredSize = kBufferSize + 16;
                                                          },
                                                          true},
                                           ImageCheckCase{"TrailingPaddingLargerThanAcquired",
                                                          [](ScriptedPayload& aPayload)
                                                          {
                                                              // The same contradiction as above, now between the
                                                              // padding of 16 and an acquired size of 8.
                                                              aPayload.mPaddingY = 16;
                                                              aPayload.mAcquiredSize = 8;
                                                          },
                                                          false}),
                         [](const ::testing::TestParamInfo<ImageCheckCase>& aInfo)
                         { return std::string(aInfo.param.mName); });

TEST_F(DisplayThreadLoop, PayloadsOtherThanImageAndH264AreNeverShown)
{
    LxTest::ManualTicks lTicks(1000, 1000);
    Start();
    mRig.GetStream().Push({Raw(1, LxPayloadTypeRawData), Raw(2, LxPayloadTypeJPEG),
                           Raw(3, LxPayloadTypeMultiPart), Raw(4, LxPayloadTypeChunkData), H264(5)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 5));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    // All five buffers are finished, but just the H.264 one is displayed. It comes last, so the
    // refused payloads before it must not keep the thread from going on.
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 1u);
    EXPECT_EQ(lShown[0].mBlockID, 5u);
}

// mShown is the number of Display events expected for the whole list, not for each payload.
struct RateCase
{
    const char* mName;
    std::vector<ScriptedPayload> mPayloads;
    size_t mShown;
};

class DisplayThreadFullRate : public DisplayThreadLoop, public ::testing::WithParamInterface<RateCase>
{
};

// At a target of 1 frame per second and 10 ms between buffers, only the first
// progressive image is due; woven and H.264 frames are limited at 250 frames
// per second instead, so every one of them is.
TEST_P(DisplayThreadFullRate, WovenAndH264FramesAreLimitedAt250)
{
    LxTest::ManualTicks lTicks(1000, 0);
    // One frame per second means a period of 1000 ms, and six images 10 ms apart span only 50 ms,
    // so one is shown. A limit of 250 means a period of 4 ms, which each 10 ms step exceeds.
    mDisplay.SetTargetFPS(1);
    Start();
    PushPaced(GetParam().mPayloads, lTicks, 10);
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), GetParam().mShown);
}

// The twelve fields form six pairs, 1 with 2, 3 with 4 and so on, and each pair gives one frame.
// The odd field of a pair is finished without being shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayThreadFullRate,
    ::testing::Values(
        RateCase{"Progressive", {Image(1), Image(2), Image(3), Image(4), Image(5), Image(6)}, 1},
        RateCase{"H264", {H264(1), H264(2), H264(3), H264(4), H264(5), H264(6)}, 6},
        RateCase{"Woven",
                 {Field(1, true), Field(2, false), Field(3, true), Field(4, false), Field(5, true),
                  Field(6, false), Field(7, true), Field(8, false), Field(9, true), Field(10, false),
                  Field(11, true), Field(12, false)},
                 6}),
    [](const ::testing::TestParamInfo<RateCase>& aInfo) { return std::string(aInfo.param.mName); });

TEST_F(DisplayThreadLoop, ProcessedBufferGoesBackOnePassLate)
{
    Start();
    mRig.GetStream().Push(Image(1));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    // The last processed buffer stays with the thread while nothing follows it.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    // The address is kept just for the comparison below. The buffer goes back after the next pass,
    // so its content must not be read through this pointer later.
    LxBuffer* lFirst = mDisplay.GetEvents(DisplayEvent::Done)[0].mBuffer;

    mRig.GetStream().Push(Image(2));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 2));
    // Still one buffer held, but another one: block 1 went back and block 2 took its place as the
    // last processed.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    EXPECT_EQ(lLatest->GetBlockID(), 2u);
    // Block 1 was still with the thread when block 2 was taken, so the two cannot share a buffer.
    EXPECT_NE(lLatest, lFirst);
    mDisplay.ReleaseLatestBuffer();
}

TEST_F(DisplayThreadLoop, HeldOddFieldStaysWithTheThreadUntilItIsCleared)
{
    LxTest::LogCapture lLog(QxUtilsLib::PriorityProgress);
    Start();
    // Image 11 does not disturb the waiting odd field. It goes back once 12 has been processed,
    // which leaves 10 and 12 as the two buffers held.
    mRig.GetStream().Push({Field(10, true), Image(11), Image(12)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 3));
    // The odd field 10 waits for its even field; 12 is the previous buffer.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 2; }));

    // An even field that does not follow 10 clears the held field.
    mRig.GetStream().Push({Field(14, false), Image(15)});
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 5));
    // Field 10 was given up when 14 arrived, and 12 and 14 went back in the usual way, so just 15
    // remains.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    // One message, because only field 14 breaks a pair; the progressive images while 10 was
    // waiting cause none.
    EXPECT_EQ(lLog.Count("DeinterlacingWeavingHalf: Block is not consecutive"), 1u);
}

TEST_F(DisplayThreadLoop, BorrowedLatestBufferHoldsTheThreadBack)
{
    Start();
    mRig.GetStream().Push(Image(1));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    EXPECT_EQ(lLatest->GetBlockID(), 1u);

    // The thread waits at its next use of the display mutex, at the latest
    // when it starts on the next buffer; a short wait cannot see it finish one.
    mRig.GetStream().Push(Image(2));
    // EXPECT and not ASSERT: leaving the test here would skip the release, and the stop at
    // teardown could then wait for a thread that is itself waiting for the display mutex. The wait
    // is meant to run out, and a correct thread cannot make it fail, however slow the machine is.
    EXPECT_FALSE(mDisplay.WaitFor(DisplayEvent::Done, 2, std::chrono::milliseconds(100)));
    EXPECT_EQ(lLatest->GetBlockID(), 1u);
    mDisplay.ReleaseLatestBuffer();
    // The release lets the thread take the mutex and finish block 2, which shows that it was only
    // held back and lost nothing.
    EXPECT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 2));
}

TEST_F(DisplayThreadLoop, LatestBufferIsNullBeforeTheFirstAndAfterTheLastBuffer)
{
    // The thread that holds the display mutex can take it again, as the borrow from inside the
    // overlay callback shows. A second call on the test's own thread would therefore succeed even
    // if the mutex had been kept; only another thread can tell that it was given back.
    const auto lFromAnotherThread = [this]
    {
        return std::async(std::launch::async,
                          [this]
                          {
                              LxBuffer* lBuffer = mDisplay.RetrieveLatestBuffer();
                              if (lBuffer != nullptr)
                              {
                                  mDisplay.ReleaseLatestBuffer();
                              }
                              // The buffer has been released by now, so the caller may compare
                              // this pointer with null and nothing more.
                              return lBuffer;
                          });
    };

    EXPECT_EQ(mDisplay.RetrieveLatestBuffer(), nullptr);
    Start();
    EXPECT_EQ(mDisplay.RetrieveLatestBuffer(), nullptr);
    // The mutex was given back: another thread gets through.
    auto lOther = lFromAnotherThread();
    ASSERT_EQ(lOther.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(lOther.get(), nullptr);

    mRig.GetStream().Push(Image(1));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    // Block 1 was the latest buffer until the stop. It went back to the pipeline then, so the
    // display must no longer hand it out.
    EXPECT_EQ(mDisplay.RetrieveLatestBuffer(), nullptr);
    auto lAfter = lFromAnotherThread();
    ASSERT_EQ(lAfter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(lAfter.get(), nullptr);
}

// mReset runs on the test's thread while the display thread is active, so the reset reaches the
// display from outside.
struct PipelineResetCase
{
    const char* mName;
    void (*mReset)(LxPipeline&);
};

class DisplayThreadPipelineReset : public DisplayThreadLoop,
                                   public ::testing::WithParamInterface<PipelineResetCase>
{
};

TEST_P(DisplayThreadPipelineReset, GivesEveryBufferBackAndRestartsTheRate)
{
    LxTest::ManualTicks lTicks(1000, 0);
    mDisplay.SetBufferLogErrorEnabled(true);
    Start();
    PushPaced({Image(1), Image(2)}, lTicks, 1);
    // Only the first is shown: 1 ms is less than a period.
    ASSERT_EQ(mDisplay.Count(DisplayEvent::Display), 1u);
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));

    GetParam().mReset(mRig.GetPipeline());
    // Checked at once, without polling: when the reset returns, the display must already have
    // given up its buffers, including the last processed one.
    EXPECT_EQ(HeldByDisplay(), 0u);
    EXPECT_EQ(mDisplay.RetrieveLatestBuffer(), nullptr);

    // The rate decision starts afresh (the next candidate is shown at once)
    // and so does the block-ID history (no missing-blocks text for 7).
    PushPaced({Image(7)}, lTicks, 1);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 2u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Log), 0u);
}

TEST_P(DisplayThreadPipelineReset, DuringTheCallbacksGivesBackTheBufferBeforeButNotTheirs)
{
    LxTest::ManualTicks lTicks(1000, 0);
    uint32_t lHeldBefore = 0;
    uint32_t lHeldAfter = 0;
    mDisplay.mOnDisplay = [&](LxBuffer* aBuffer)
    {
        if (aBuffer->GetBlockID() != 2)
        {
            return;
        }
        lHeldBefore = HeldByDisplay();
        // Another thread resets the pipeline while the callbacks of 2 run.
        std::async(std::launch::async, [&] { GetParam().mReset(mRig.GetPipeline()); }).wait();
        lHeldAfter = HeldByDisplay();
    };
    Start();
    PushPaced({Image(1), Image(2)}, lTicks, 100);
    // 1 goes back only once the callbacks of 2 are over, so both are out
    // while they run; the reset gives 1 back, never the buffer they use.
    EXPECT_EQ(lHeldBefore, 2u);
    EXPECT_EQ(lHeldAfter, 1u);

    // 2 stays with the thread as the last processed buffer until 3 is done.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    PushPaced({Image(3)}, lTicks, 100);
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    EXPECT_EQ(lLatest->GetBlockID(), 3u);
    mDisplay.ReleaseLatestBuffer();
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Done), 3u);
}

// The cases check what the display thread makes of the pipeline's reset.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayThreadPipelineReset,
                         ::testing::Values(PipelineResetCase{"Reset", [](LxPipeline& aPipeline)
                                                             { (void)aPipeline.Reset(); }},
                                           PipelineResetCase{"StopAndStart",
                                                             [](LxPipeline& aPipeline)
                                                             {
                                                                 (void)aPipeline.Stop();
                                                                 (void)aPipeline.Start();
                                                             }}),
                         [](const ::testing::TestParamInfo<PipelineResetCase>& aInfo)
                         { return std::string(aInfo.param.mName); });

TEST_F(DisplayThreadLoop, ResetStatisticsRestartsTheRateAndTheBlockIDsButKeepsTheBuffers)
{
    LxTest::ManualTicks lTicks(1000, 0);
    mDisplay.SetBufferLogErrorEnabled(true);
    Start();
    PushPaced({Image(1), Image(2)}, lTicks, 1);
    ASSERT_EQ(mDisplay.Count(DisplayEvent::Display), 1u);
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));

    mDisplay.ResetStatistics();
    // Unlike a pipeline reset, this one touches only the figures: the last processed buffer stays
    // with the thread.
    EXPECT_EQ(HeldByDisplay(), 1u);
    // Block 5 follows block 2, a gap that would be logged if the old ID were still remembered.
    PushPaced({Image(5)}, lTicks, 1);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 2u);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Log), 0u);
}

TEST_F(DisplayThreadLoop, RestartRegistersAgainAndCountsBlockIDsAfresh)
{
    mDisplay.SetBufferLogErrorEnabled(true);
    Start();
    mRig.GetStream().Push(Image(5));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    EXPECT_FALSE(mDisplay.IsRunning());
    ExpectEveryBufferBack();

    Start();
    EXPECT_TRUE(mDisplay.IsRunning());
    // The step from 5 to 9 lies across the restart and must stay silent, while the step from 9 to
    // 11 is within the second run and is reported. That makes the one text expected below, with 11
    // written as 0xB.
    mRig.GetStream().Push({Image(9), Image(11)});
    // Three in total: one from the first run and two from this one.
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 3));
    // Block 11 is finished once 9 has gone back.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    // Registered again: a pipeline reset reaches the thread.
    EXPECT_TRUE(mRig.GetPipeline().Reset().IsOK());
    EXPECT_EQ(HeldByDisplay(), 0u);
    ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    const std::vector<DisplayEvent> lLogs = mDisplay.GetEvents(DisplayEvent::Log);
    ASSERT_EQ(lLogs.size(), 1u);
    EXPECT_EQ(lLogs[0].mText, "Block IDs between 0x9 and 0xB are missing");
}

TEST_F(DisplayThreadLoop, SecondStartWhileRunningChangesNothing)
{
    Start();
    // This second pipeline is destroyed at the end of the test, before teardown stops the display,
    // so the refused Start must not have left the display attached to it.
    LxTest::ScriptedPipeline lOther;
    const LxResult lResult = mDisplay.Start(&lOther.GetPipeline(), nullptr);
    EXPECT_EQ(lResult.GetCode(), LxResult::STATE_ERROR);
    // Still serving the first pipeline.
    mRig.GetStream().Push(Image(1));
    EXPECT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
}

TEST(DisplayThreadLifetime, StartWithoutAPipelineIsRefused)
{
    LxTest::LogCapture lLog;
    LxDisplayThread lDisplay;
    const LxResult lResult = lDisplay.Start(nullptr, nullptr);
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lResult.GetDescription().GetString(), "The pipeline is null.");
    EXPECT_FALSE(lDisplay.IsRunning());
    // Stopping a display that never started is allowed and succeeds.
    EXPECT_TRUE(lDisplay.Stop(true).IsOK());
}

TEST_F(DisplayThreadLoop, StopReturnsWhileNothingArrives)
{
    Start();
    ASSERT_TRUE(mDisplay.IsRunning());
    // Stop(true) waits for the thread to end, so it runs through std::async and the test can time
    // it. No buffer comes in, so the thread must notice the stop while it is waiting for one.
    auto lStop = std::async(std::launch::async, [this] { return mDisplay.Stop(true); });
    ASSERT_EQ(lStop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(lStop.get().IsOK());
    EXPECT_FALSE(mDisplay.IsRunning());
}

TEST_F(DisplayThreadLoop, StopWithoutWaitThenWaitComplete)
{
    Start();
    mRig.GetStream().Push(Image(1));
    ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, 1));
    // Only asks the thread to end and does not wait for it. Until WaitComplete has returned, the
    // thread may still be running and holding its last buffer, so both are checked after that.
    EXPECT_TRUE(mDisplay.Stop(false).IsOK());
    auto lWait = std::async(std::launch::async, [this] { return mDisplay.WaitComplete(); });
    ASSERT_EQ(lWait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(lWait.get().IsOK());
    EXPECT_FALSE(mDisplay.IsRunning());
    ExpectEveryBufferBack();
}

TEST_F(DisplayThreadLoop, StopReturnsWhileThePipelineIsStopped)
{
    // The pipeline is stopped before the display starts, so Start has to work on a stopped
    // pipeline, and the thread has to end although no buffer can reach it.
    EXPECT_TRUE(mRig.GetPipeline().Stop().IsOK());
    Start();
    auto lStop = std::async(std::launch::async, [this] { return mDisplay.Stop(true); });
    ASSERT_EQ(lStop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(lStop.get().IsOK());
    EXPECT_TRUE(mRig.GetPipeline().Start().IsOK());
}

// The display lives in an inner scope, so it is destroyed while the pipeline still exists and can
// take the buffers back. No Stop is called; the destructor alone has to end the thread.
TEST(DisplayThreadLifetime, DestructionStopsTheThreadAndGivesBuffersBack)
{
    LxTest::ScriptedPipeline lRig;
    {
        // The default callbacks only: no derived part to outlive.
        LxDisplayThread lDisplay;
        ASSERT_TRUE(lDisplay.Start(&lRig.GetPipeline(), nullptr).IsOK());
        lRig.GetStream().Push({Image(1), Image(2)});
        // A plain display thread records no events, so the test watches the queues instead. Once
        // both are empty the thread has taken both images, and it can still hold one when the
        // scope ends.
        ASSERT_TRUE(LxTest::WaitUntil([&] { return lRig.GetStream().GetWaitingCount() == 0; }));
        ASSERT_TRUE(LxTest::WaitUntil([&] { return lRig.GetPipeline().GetOutputQueueSize() == 0; }));
    }
    EXPECT_EQ(lRig.GetPipeline().GetBufferCounts().mInApplication, 0u);
}

// The priority is stored and read back without the thread being started. It begins at the highest
// value, and a value such as 100 is refused with an error.
TEST(DisplayThreadLifetime, PriorityIsKeptOnTheRuntimeScale)
{
    LxDisplayThread lDisplay;
    EXPECT_EQ(lDisplay.GetPriority(), static_cast<unsigned int>(QxUtilsLib::Thread::InternalPriorityHighest));
    EXPECT_TRUE(lDisplay.SetPriority(QxUtilsLib::Thread::InternalPriorityLowest).IsOK());
    EXPECT_EQ(lDisplay.GetPriority(), static_cast<unsigned int>(QxUtilsLib::Thread::InternalPriorityLowest));
    EXPECT_FALSE(lDisplay.SetPriority(100).IsOK());
}

} // namespace
