// The image stages of the display thread: the four deinterlacing modes with
// the weaving-half hold and its texts, block succession for both block-ID
// widths, and tap reconstruction. Frames are compared with what the SDK's
// deinterlacer and tap filter make of the same fields when called directly.

#include "Fixtures/LogCapture.h"
#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxTapFilter.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using LxTest::DisplayEvent;
using LxTest::ScriptedPayload;

namespace
{

// Function name carried by the log records of the weaving-half stage; WeavingMessages uses it to
// pick them out of everything captured.
const char* const kWeavingHalf = "LxAppUtilsLib::DisplayThread::ProcessDeinterlacingWeavingHalf";

// Describes a single field: exactly one of the two interlace flags is set. Odd and even fields get
// different fill values, so lines taken from the wrong field change the compared bytes. The
// extended flag selects the wide block IDs, which wrap at 64 bits instead of 16.
ScriptedPayload Field(uint64_t aBlockID, bool aOdd, bool aExtended = false)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    lPayload.mExtendedID = aExtended;
    lPayload.mInterlacedOdd = aOdd;
    lPayload.mInterlacedEven = !aOdd;
    lPayload.mFill = aOdd ? 0x10 : 0x90;
    return lPayload;
}

// Sets no interlace flag, so the payload is handled as a progressive image and bypasses
// deinterlacing.
ScriptedPayload Image(uint64_t aBlockID)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    lPayload.mFill = 0x40;
    return lPayload;
}

// Fills a buffer from the same description that is pushed into the stream, which gives the direct
// SDK calls the same input as the thread. The check is an EXPECT because a fatal gtest assertion
// cannot be used in a function that returns a value.
std::unique_ptr<LxBuffer> BufferOf(const ScriptedPayload& aPayload)
{
    auto lBuffer = std::make_unique<LxBuffer>();
    EXPECT_TRUE(LxTest::FillBuffer(*lBuffer, aPayload).IsOK());
    return lBuffer;
}

// Copies the image out of the buffer, so the result stays valid when the buffer is reused. A
// buffer without image data gives an empty vector.
std::vector<uint8_t> ImageBytes(LxBuffer& aBuffer)
{
    const LxImage* lImage = aBuffer.GetImage();
    if (lImage->GetDataPointer() == nullptr)
    {
        return {};
    }
    return std::vector<uint8_t>(lImage->GetDataPointer(), lImage->GetDataPointer() + lImage->GetImageSize());
}

class DisplayThreadStages : public ::testing::Test
{
protected:
    DisplayThreadStages() : mTicks(1000, 1000)
    {
        // Makes the recorded events carry the image bytes, which the tests compare after the
        // thread has stopped.
        mDisplay.mCaptureImages = true;
        // Turns tap reconstruction off, so that the deinterlacing tests see the output of that
        // stage alone. Tests of the tap stage set a geometry themselves.
        mDisplay.SetTapGeometry(LxTapGeometryUnknown);
    }

    void TearDown() override
    {
        // Run has already stopped the thread, so this second Stop must succeed as well. Afterwards
        // no buffer may remain with the application: held fields have to be back in the pipeline
        // too.
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
        EXPECT_EQ(mRig.GetPipeline().GetBufferCounts().mInApplication, 0u);
    }

    // Runs the payloads through the thread and stops it.
    void Run(const std::vector<ScriptedPayload>& aPayloads)
    {
        ASSERT_TRUE(mDisplay.Start(&mRig.GetPipeline(), nullptr).IsOK());
        mRig.GetStream().Push(aPayloads);
        // Waits for Done and not for Display, because a field that is held or dropped is never
        // shown yet still reports Done. Two odd fields, for instance, give two Done events and no
        // Display. A failed assertion here leaves only Run; the calling test goes on.
        ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, aPayloads.size()));
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    }

    // Returns the texts of the weaving-half stage in the order they were logged, and checks on the
    // way that each was logged at progress priority.
    std::vector<std::string> WeavingMessages() const
    {
        std::vector<std::string> lMessages;
        for (const QxUtilsLib::LogRecord& lRecord : mLog.GetRecords())
        {
            if (lRecord.mFunction == kWeavingHalf)
            {
                EXPECT_EQ(lRecord.mPriority, static_cast<uint32_t>(QxUtilsLib::PriorityProgress));
                lMessages.push_back(lRecord.mMessage);
            }
        }
        return lMessages;
    }

    // Members are destroyed in reverse order, so the display thread goes first, while the
    // pipeline, the log capture and the ticks it was used with still exist. Keep it declared last.
    LxTest::ManualTicks mTicks;
    LxTest::LogCapture mLog{QxUtilsLib::PriorityProgress};
    LxTest::ScriptedPipeline mRig;
    LxTest::RecordingDisplayThread mDisplay;
};

TEST_F(DisplayThreadStages, ProgressiveImagePassesEveryModeUnchanged)
{
    for (uint32_t lMode : {0u, 1u, 2u, 3u, 4u, 9u})
    {
        SCOPED_TRACE(lMode);
        // Drops the events of the previous round; without this the count of one and the index 0
        // below would refer to older frames. The same thread object is started and stopped anew
        // for each mode, including 9, which is outside the enumeration.
        mDisplay.Clear();
        mDisplay.SetDeinterlacing(static_cast<LxDeinterlacingType>(lMode));
        Run({Image(1)});
        const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
        ASSERT_EQ(lShown.size(), 1u);
        EXPECT_EQ(lShown[0].mBuffer, mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer);
    }
}

TEST_F(DisplayThreadStages, WeavingHalfWeavesAnOddFieldWithTheNextEvenField)
{
    // No mode is set, since weaving half is the default. Block 10 is held and block 11 completes
    // the pair.
    Run({Field(10, true), Field(11, false)});
    const std::vector<DisplayEvent> lRetrieved = mDisplay.GetEvents(DisplayEvent::Retrieved);
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    const std::vector<DisplayEvent> lDone = mDisplay.GetEvents(DisplayEvent::Done);
    ASSERT_EQ(lShown.size(), 1u);
    // The odd field alone is not shown and is done as itself.
    EXPECT_EQ(lDone[0].mBuffer, lRetrieved[0].mBuffer);
    // The woven frame lives in a buffer of its own, and that buffer, not the retrieved even field,
    // is what the second Done reports.
    EXPECT_NE(lShown[0].mBuffer, lRetrieved[1].mBuffer);
    EXPECT_EQ(lDone[1].mBuffer, lShown[0].mBuffer);

    auto lOdd = BufferOf(Field(10, true));
    auto lEven = BufferOf(Field(11, false));
    LxBuffer lExpected;
    // The even field is passed first and the odd one second, although the odd one arrived first.
    EXPECT_TRUE(LxDeInterlacer().Apply(lEven.get(), lOdd.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[0].mHeight, lExpected.GetImage()->GetHeight());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
    EXPECT_TRUE(WeavingMessages().empty());
}

// The fields to push, the number of frames shown and the exact messages in order. An empty message
// list means that nothing may be reported.
struct WeavingCase
{
    // Becomes part of the gtest name, so it must be unique within the suite and consist of letters
    // and digits.
    const char* mName;
    std::vector<ScriptedPayload> mFields;
    size_t mShown;
    std::vector<std::string> mMessages;
};

// Adds the parameter to the common fixture, so each case gets its own thread, pipeline and log
// capture.
class DisplayThreadWeavingHalf : public DisplayThreadStages, public ::testing::WithParamInterface<WeavingCase>
{
};

TEST_P(DisplayThreadWeavingHalf, HoldsFieldsAndReportsWhatDoesNotPair)
{
    Run(GetParam().mFields);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), GetParam().mShown);
    EXPECT_EQ(WeavingMessages(), GetParam().mMessages);
}

// Compared character by character, so the different capitalization of "Buffer" and "buffer" in
// these two texts matters.
const std::string kMissingEven = "DeinterlacingWeavingHalf: missing Even Buffer";
const std::string kMissingOdd = "DeinterlacingWeavingHalf: missing Odd buffer";
const std::string kNotConsecutive = "DeinterlacingWeavingHalf: Block is not consecutive";

// A second odd field replaces the held one: 12 takes the place of 10 and pairs with 13. A gap
// discards the held field as well: after 10, block 13 is not consecutive, and 14 then finds no odd
// field. Block ID 0 is skipped on wrapping, so 1 follows 65535 with 16-bit IDs. With extended IDs
// 65536 follows 65535, and 1 follows only the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayThreadWeavingHalf,
    ::testing::Values(
        WeavingCase{"TwoOddFields", {Field(10, true), Field(12, true)}, 0, {kMissingEven}},
        WeavingCase{"SecondOddFieldIsHeldInstead",
                    {Field(10, true), Field(12, true), Field(13, false)},
                    1,
                    {kMissingEven}},
        WeavingCase{"EvenFieldNotNext",
                    {Field(10, true), Field(13, false), Field(14, false)},
                    0,
                    {kNotConsecutive, kMissingOdd}},
        WeavingCase{"EvenFieldFirst", {Field(3, false)}, 0, {kMissingOdd}},
        WeavingCase{"WrapOf16BitIDsSkipsZero", {Field(65535, true), Field(1, false)}, 1, {}},
        WeavingCase{"ZeroDoesNotFollow65535", {Field(65535, true), Field(0, false)}, 0, {kNotConsecutive}},
        WeavingCase{"ExtendedIDsDoNotWrapAt65535",
                    {Field(65535, true, true), Field(1, false, true)},
                    0,
                    {kNotConsecutive}},
        WeavingCase{"ExtendedIDsCount64Bits", {Field(65535, true, true), Field(65536, false, true)}, 1, {}},
        WeavingCase{"WrapOf64BitIDsSkipsZero",
                    {Field(0xFFFFFFFFFFFFFFFFull, true, true), Field(1, false, true)},
                    1,
                    {}}),
    [](const ::testing::TestParamInfo<WeavingCase>& aInfo) { return std::string(aInfo.param.mName); });

TEST_F(DisplayThreadStages, WeavingFullShowsEveryFieldWrittenIntoItsLines)
{
    mDisplay.SetDeinterlacing(LxDeinterlacingWeavingFull);
    Run({Field(1, true), Field(2, false)});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 2u);
    // Both fields are written into one and the same buffer. The two frames can still be told apart
    // because the image bytes are recorded at each display.
    EXPECT_EQ(lShown[0].mBuffer, lShown[1].mBuffer);

    auto lOdd = BufferOf(Field(1, true));
    auto lEven = BufferOf(Field(2, false));
    LxBuffer lExpected;
    LxDeInterlacer lDeInterlacer;
    // The expected buffer is reused on purpose: the even field is added to what the odd one left
    // there. The first frame therefore has to be compared before ApplyEven changes the buffer.
    EXPECT_TRUE(lDeInterlacer.ApplyOdd(lOdd.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
    EXPECT_TRUE(lDeInterlacer.ApplyEven(lEven.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[1].mImage, ImageBytes(lExpected));
}

TEST_F(DisplayThreadStages, BlendingStartsWithTheFieldItselfThenUsesThePreviousBuffer)
{
    mDisplay.SetDeinterlacing(LxDeinterlacingBlending);
    Run({Field(1, true), Field(2, false)});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 2u);

    auto lOdd = BufferOf(Field(1, true));
    auto lEven = BufferOf(Field(2, false));
    LxBuffer lExpected;
    LxDeInterlacer lDeInterlacer;
    // The first field has no predecessor, so it serves as both the current and the previous input.
    // From the second on, the previous field takes the second place.
    EXPECT_TRUE(lDeInterlacer.ApplyBlending(lOdd.get(), lOdd.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
    EXPECT_TRUE(lDeInterlacer.ApplyBlending(lEven.get(), lOdd.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[1].mImage, ImageBytes(lExpected));
}

TEST_F(DisplayThreadStages, LineDoublingDoublesEachField)
{
    mDisplay.SetDeinterlacing(LxDeinterlacingLineDoubling);
    Run({Field(1, false)});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 1u);
    auto lEven = BufferOf(Field(1, false));
    LxBuffer lExpected;
    EXPECT_TRUE(LxDeInterlacer().ApplyDoubling(lEven.get(), &lExpected).IsOK());
    // One field supplies every line of the frame, so the height is twice that of the field.
    EXPECT_EQ(lShown[0].mHeight, 2 * lEven->GetImage()->GetHeight());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
}

TEST_F(DisplayThreadStages, TapGeometryReconstructsTheShownFrame)
{
    mDisplay.SetTapGeometry(LxTapGeometry_2XE_1Y);
    Run({Image(1)});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 1u);
    // Reconstruction writes to a separate buffer, which also replaces the retrieved one in the
    // Done event.
    EXPECT_NE(lShown[0].mBuffer, mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer);
    EXPECT_EQ(mDisplay.GetEvents(DisplayEvent::Done)[0].mBuffer, lShown[0].mBuffer);

    auto lInput = BufferOf(Image(1));
    LxBuffer lExpected;
    LxTapFilter lFilter;
    EXPECT_TRUE(lFilter.SetGeometry(LxTapGeometry_2XE_1Y).IsOK());
    ASSERT_TRUE(lFilter.Execute(lInput.get(), &lExpected).IsOK());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
    // Makes sure that this geometry really changes the image; otherwise the comparison above would
    // also pass with the filter left out.
    EXPECT_NE(lShown[0].mImage, ImageBytes(*lInput));
}

TEST_F(DisplayThreadStages, TapReconstructionRunsOnTheWovenFrame)
{
    mDisplay.SetTapGeometry(LxTapGeometry_2XE_1Y);
    Run({Field(4, true), Field(5, false)});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 1u);

    auto lOdd = BufferOf(Field(4, true));
    auto lEven = BufferOf(Field(5, false));
    LxBuffer lWoven;
    // The expected frame is built in the order the thread has to follow: weave the two fields
    // first, then apply the tap filter to the whole frame.
    EXPECT_TRUE(LxDeInterlacer().Apply(lEven.get(), lOdd.get(), &lWoven).IsOK());
    LxBuffer lExpected;
    LxTapFilter lFilter;
    EXPECT_TRUE(lFilter.SetGeometry(LxTapGeometry_2XE_1Y).IsOK());
    ASSERT_TRUE(lFilter.Execute(&lWoven, &lExpected).IsOK());
    EXPECT_EQ(lShown[0].mImage, ImageBytes(lExpected));
}

// A geometry together with the width and pixel type that replace those of the standard image,
// chosen so that no reconstruction takes place.
struct UnreconstructedCase
{
    const char* mName;
    LxTapGeometryEnum mGeometry;
    uint32_t mWidth;
    LxPixelType mPixelType;
};

class DisplayThreadNoTapReconstruction : public DisplayThreadStages,
                                         public ::testing::WithParamInterface<UnreconstructedCase>
{
};

// Covers three reasons for skipping the stage: no geometry, no output type for the pixels, and a
// filter that fails.
TEST_P(DisplayThreadNoTapReconstruction, FrameIsShownAsDelivered)
{
    mDisplay.SetTapGeometry(GetParam().mGeometry);
    ScriptedPayload lPayload = Image(1);
    lPayload.mWidth = GetParam().mWidth;
    lPayload.mPixelType = GetParam().mPixelType;
    Run({lPayload});
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_EQ(lShown.size(), 1u);
    // The same buffer, not merely equal bytes, has to reach the display. A failing filter thus
    // falls back to the delivered frame and does not drop it.
    EXPECT_EQ(lShown[0].mBuffer, mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayThreadNoTapReconstruction,
    ::testing::Values(UnreconstructedCase{"NoGeometry", LxTapGeometryUnknown, 8, LxPixelMono8},
                      // Packed pixels have no output type under any geometry.
                      UnreconstructedCase{"PackedPixels", LxTapGeometry_2XE_1Y, 8, LxPixelMono12p},
                      // The filter cannot split 7 pixels into two regions: it fails.
                      UnreconstructedCase{"WidthTheGeometryCannotSplit", LxTapGeometry_2XE_1Y, 7,
                                          LxPixelMono8}),
    [](const ::testing::TestParamInfo<UnreconstructedCase>& aInfo)
    { return std::string(aInfo.param.mName); });

} // namespace
