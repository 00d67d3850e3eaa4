// Chunk data on the display thread: the chunk-data image over the retrieved
// buffer's memory, binding and unbinding the device's chunk features, the
// text overlay built from their notifications, and which features are watched.

#include "Fixtures/LogCapture.h"
#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxGenParameterArray.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using LxTest::DisplayEvent;
using LxTest::ScriptedChunk;
using LxTest::ScriptedPayload;

namespace
{

// The payloads and the feature bindings must use the same ID, or the features find no chunk to
// read.
constexpr uint32_t kGeometryChunkID = 0x100;
const char* const kCategory = "Root\\ChunkDataControl";

// The chunk the features below are read from: seven big-endian values.
struct Geometry
{
    uint32_t mWidth = 16;
    uint32_t mHeight = 4;
    uint32_t mPixelFormat = LxPixelMono8;
    // A Mono8 line of 16 pixels takes 16 bytes, so this stride leaves 4 bytes of padding, and four
    // lines fill the 80 pixel bytes most tests send.
    uint32_t mStride = 20;
    uint32_t mOffsetX = 3;
    uint32_t mOffsetY = 5;
    uint64_t mTimestamp = 777;
};

// Writes the fields back to back, 32 bytes in all. Their order and lengths must match the offsets
// bound in ChunkFeatures: 0, 4, 8, 12, 16 and 20 for the four-byte fields and 24 for the
// eight-byte timestamp.
std::vector<uint8_t> GeometryChunk(const Geometry& aGeometry)
{
    std::vector<uint8_t> lBytes;
    const auto lPut = [&lBytes](uint64_t aValue, int aBytes)
    {
        // Highest byte first: a width of 640 in four bytes becomes 00 00 02 80.
        for (int lIndex = aBytes - 1; lIndex >= 0; lIndex--)
        {
            lBytes.push_back(static_cast<uint8_t>(aValue >> (8 * lIndex)));
        }
    };
    lPut(aGeometry.mWidth, 4);
    lPut(aGeometry.mHeight, 4);
    lPut(aGeometry.mPixelFormat, 4);
    lPut(aGeometry.mStride, 4);
    lPut(aGeometry.mOffsetX, 4);
    lPut(aGeometry.mOffsetY, 4);
    lPut(aGeometry.mTimestamp, 8);
    return lBytes;
}

// A device's chunk features, bound to the geometry chunk; aLeaveOut names the
// features this device does not have.
class ChunkFeatures
{
public:
    explicit ChunkFeatures(const std::set<std::string>& aLeaveOut = {})
    {
        const auto lBind = [](LxGenParameter* aParameter, uint32_t aOffset, uint32_t aLength)
        {
            LxGenChunkPlace lPlace;
            lPlace.mChunkID = kGeometryChunkID;
            lPlace.mOffset = aOffset;
            lPlace.mLength = aLength;
            EXPECT_TRUE(aParameter->BindToChunk(lPlace).IsOK());
        };
        const auto lInteger = [&](const char* aName, uint32_t aOffset, uint32_t aLength)
        {
            // A feature left out is not added at all, so the display thread meets a device without
            // it and not one with an unreadable value.
            if (aLeaveOut.count(aName) == 0)
            {
                lBind(mArray.AddInteger(aName, kCategory, 0), aOffset, aLength);
            }
        };
        lInteger("ChunkWidth", 0, 4);
        lInteger("ChunkHeight", 4, 4);
        if (aLeaveOut.count("ChunkPixelFormat") == 0)
        {
            // Only these two formats have entries. Any other value in the chunk matches none,
            // which the cases without an image rely on.
            LxGenEnum* lFormat = mArray.AddEnum("ChunkPixelFormat", kCategory);
            lFormat->AddEntry("Mono8", LxPixelMono8);
            lFormat->AddEntry("Mono16", LxPixelMono16);
            lBind(lFormat, 8, 4);
        }
        lInteger("ChunkStride", 12, 4);
        lInteger("ChunkOffsetX", 16, 4);
        lInteger("ChunkOffsetY", 20, 4);
        lInteger("ChunkTimestamp", 24, 8);
        // An ordinary feature outside the chunk category and bound to no chunk. Its 640 differs
        // from the chunk's 16, and it must not turn up in the overlay.
        mArray.AddInteger("Width", "Root\\ImageFormatControl", 640);
    }

    LxGenParameterArray mArray;
};

// A chunk-data payload: the pixels as the first chunk, then the geometry.
ScriptedPayload ChunkDataPayload(uint64_t aBlockID, const Geometry& aGeometry, uint32_t aPixelBytes)
{
    ScriptedPayload lPayload;
    lPayload.mPayloadType = LxPayloadTypeChunkData;
    lPayload.mBlockID = aBlockID;
    std::vector<uint8_t> lPixels(aPixelBytes);
    for (uint32_t lIndex = 0; lIndex < aPixelBytes; lIndex++)
    {
        lPixels[lIndex] = static_cast<uint8_t>(lIndex);
    }
    // The pixels have to come first: the tests expect the image to begin at the data pointer of
    // the retrieved buffer.
    lPayload.mChunks = {ScriptedChunk{ScriptedPayload::kImageChunkID, lPixels},
                        ScriptedChunk{kGeometryChunkID, GeometryChunk(aGeometry)}};
    return lPayload;
}

// The payload type keeps its default, so the frame takes the path of a normal image and gets an
// overlay, while the payload of ChunkDataPayload is never displayed.
ScriptedPayload ImageWithChunks(uint64_t aBlockID, const Geometry& aGeometry)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    lPayload.mChunks = {ScriptedChunk{kGeometryChunkID, GeometryChunk(aGeometry)}};
    return lPayload;
}

// Carries no chunks, so processing it makes the thread detach whatever chunk data an earlier
// buffer left attached.
ScriptedPayload Image(uint64_t aBlockID)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    return lPayload;
}

// Runs a recording display thread on a scripted pipeline. A test calls MakeFeatures, then Start,
// then Process as often as it likes, and looks at the recorded events or the latest buffer while
// the thread still runs.
class DisplayThreadChunks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Stopped before counting, because a running thread may rightly hold the latest buffer or
        // the one whose chunks are attached. Afterwards any buffer still out is a leak.
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
        EXPECT_EQ(mRig.GetPipeline().GetBufferCounts().mInApplication, 0u);
    }

    // The features must outlive the thread: the fixture keeps them.
    ChunkFeatures& MakeFeatures(const std::set<std::string>& aLeaveOut = {})
    {
        mFeatures = std::make_unique<ChunkFeatures>(aLeaveOut);
        return *mFeatures;
    }

    // MakeFeatures must have been called before, since mFeatures is dereferenced here.
    void Start() { ASSERT_TRUE(mDisplay.Start(&mRig.GetPipeline(), &mFeatures->mArray).IsOK()); }

    // Pushes the payloads and waits until the last one is done; the thread
    // keeps running so that the latest buffer can be looked at.
    void Process(const std::vector<ScriptedPayload>& aPayloads)
    {
        // Counted before the push. Taken afterwards, the number could already include some of the
        // new payloads, and the wait would ask for more events than will come.
        const size_t lDone = mDisplay.Count(DisplayEvent::Done);
        mRig.GetStream().Push(aPayloads);
        ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Done, lDone + aPayloads.size()));
    }

    uint32_t HeldByDisplay() { return mRig.GetPipeline().GetBufferCounts().mInApplication; }

    LxTest::ManualTicks mTicks{1000, 1000};
    std::unique_ptr<ChunkFeatures> mFeatures;
    LxTest::ScriptedPipeline mRig;
    // Declared last and so destroyed first, while the pipeline and the features it works with
    // still exist.
    LxTest::RecordingDisplayThread mDisplay;
};

TEST_F(DisplayThreadChunks, ChunkDataBecomesAnImageOverTheRetrievedBuffer)
{
    ChunkFeatures& lFeatures = MakeFeatures();
    Start();
    Process({ChunkDataPayload(1, Geometry(), 20 * 4)});
    LxBuffer* lRetrieved = mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer;
    const DisplayEvent lDone = mDisplay.GetEvents(DisplayEvent::Done)[0];
    // The image made from the chunks lives in a buffer object of its own, and that one is reported
    // as done in place of the retrieved one.
    EXPECT_NE(lDone.mBuffer, lRetrieved);
    // Chunk data is never shown, whatever it became.
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 0u);

    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    EXPECT_EQ(lLatest, lDone.mBuffer);
    const LxImage* lImage = lLatest->GetImage();
    EXPECT_EQ(lImage->GetWidth(), 16u);
    EXPECT_EQ(lImage->GetHeight(), 4u);
    EXPECT_EQ(lImage->GetPixelType(), LxPixelMono8);
    // The padding is derived and not sent: stride 20 less 16 bytes of pixels.
    EXPECT_EQ(lImage->GetPaddingX(), 4u);
    EXPECT_EQ(lImage->GetOffsetX(), 3u);
    EXPECT_EQ(lImage->GetOffsetY(), 5u);
    EXPECT_EQ(lLatest->GetTimestamp(), 777u);
    // No copy: the image is the retrieved buffer's memory, which stays with
    // the thread while its chunk data is attached.
    EXPECT_EQ(lImage->GetDataPointer(), lRetrieved->GetDataPointer());
    mDisplay.ReleaseLatestBuffer();
    // Giving back the latest buffer does not detach the chunks; the features stay readable until
    // another buffer or a reset replaces them.
    EXPECT_TRUE(lFeatures.mArray.GetInteger("ChunkWidth")->IsReadable());
}

struct PaddingCase
{
    const char* mName;
    uint32_t mWidth;
    LxPixelType mPixelType;
    std::optional<uint32_t> mStride; // absent: no ChunkStride feature
    // What the image must report: the stride less the bytes of a line, or 0 if the stride is
    // missing or shorter than the line.
    uint16_t mPadding;
};

class DisplayThreadChunkPadding : public DisplayThreadChunks,
                                  public ::testing::WithParamInterface<PaddingCase>
{
};

TEST_P(DisplayThreadChunkPadding, LinePaddingIsWhatTheStrideAddsToALine)
{
    const PaddingCase& lCase = GetParam();
    MakeFeatures(lCase.mStride ? std::set<std::string>{} : std::set<std::string>{"ChunkStride"});
    Start();
    Geometry lGeometry;
    lGeometry.mWidth = lCase.mWidth;
    lGeometry.mHeight = 2;
    lGeometry.mPixelFormat = lCase.mPixelType;
    // The chunk has the field even when the device lacks the feature. The 0 is then just a filler
    // that no feature is bound to.
    lGeometry.mStride = lCase.mStride.value_or(0);
    // Padding counts in bytes, so the pixel size matters: 320 pixels of Mono16 take 640 bytes, and
    // a stride of 644 adds 4.
    const uint32_t lLine = lCase.mWidth * (lCase.mPixelType == LxPixelMono16 ? 2 : 1);
    // Exactly two lines with their padding, (640 + 4) * 2 = 1288 bytes in the first case, so a
    // pitch taken too large would reach past the pixels.
    Process({ChunkDataPayload(1, lGeometry, (lLine + lCase.mPadding) * 2)});

    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    // If no image could be made, the retrieved buffer itself would be the latest.
    EXPECT_NE(lLatest, mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer);
    EXPECT_EQ(lLatest->GetImage()->GetWidth(), lCase.mWidth);
    EXPECT_EQ(lLatest->GetImage()->GetPaddingX(), lCase.mPadding);
    EXPECT_EQ(lLatest->GetImage()->GetLinePitch(), lLine + lCase.mPadding);
    mDisplay.ReleaseLatestBuffer();
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayThreadChunkPadding,
                         ::testing::Values(PaddingCase{"FourBytesAfterEachLine", 640, LxPixelMono8, 644, 4},
                                           PaddingCase{"StrideOfTwoLines", 640, LxPixelMono8, 1280, 640},
                                           PaddingCase{"SixteenBitPixels", 320, LxPixelMono16, 644, 4},
                                           PaddingCase{"StrideZero", 640, LxPixelMono8, 0, 0},
                                           PaddingCase{"StrideShorterThanALine", 640, LxPixelMono8, 600, 0},
                                           PaddingCase{"NoStrideFeature", 640, LxPixelMono8, std::nullopt,
                                                       0}),
                         [](const ::testing::TestParamInfo<PaddingCase>& aInfo)
                         { return std::string(aInfo.param.mName); });

// A chunk-data payload from which no image may be made, because a needed feature is missing or
// because the geometry is unusable or does not fit the payload.
struct NoImageCase
{
    const char* mName;
    std::set<std::string> mLeaveOut;
    Geometry mGeometry;
    uint32_t mPixelBytes;
};

// Height 0 describes an empty image. Height 64 needs 64 * 20 = 1280 bytes where the payload brings
// 80 bytes of pixels.
Geometry WithHeight(uint32_t aHeight)
{
    Geometry lGeometry;
    lGeometry.mHeight = aHeight;
    return lGeometry;
}

Geometry WithPixelFormat(uint32_t aPixelFormat)
{
    Geometry lGeometry;
    lGeometry.mPixelFormat = aPixelFormat;
    return lGeometry;
}

// Sides whose line pitch times height wraps 64 bits to 4 bytes.
Geometry WrappingTo4Bytes()
{
    Geometry lGeometry;
    // At two bytes per pixel a line has 8589672452 bytes, and times 2147549185 lines that is 2^64
    // + 4. A plain 64-bit product would come out as 4 and seem to fit the 80 bytes. The default
    // stride of 20 is shorter than the line, so it adds no padding that would change the product.
    lGeometry.mWidth = 4294836226u;
    lGeometry.mHeight = 2147549185u;
    lGeometry.mPixelFormat = LxPixelMono16;
    return lGeometry;
}

class DisplayThreadChunkNoImage : public DisplayThreadChunks,
                                  public ::testing::WithParamInterface<NoImageCase>
{
};

TEST_P(DisplayThreadChunkNoImage, RetrievedBufferStaysTheLatest)
{
    MakeFeatures(GetParam().mLeaveOut);
    Start();
    Process({ChunkDataPayload(1, GetParam().mGeometry, GetParam().mPixelBytes)});
    LxBuffer* lRetrieved = mDisplay.GetEvents(DisplayEvent::Retrieved)[0].mBuffer;
    // The same buffer goes through from retrieval to done: a failed conversion neither drops the
    // frame nor puts an empty image in its place.
    EXPECT_EQ(mDisplay.GetEvents(DisplayEvent::Done)[0].mBuffer, lRetrieved);
    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    EXPECT_EQ(lLatest, lRetrieved);
    // The expectation above does not end the test, and only a buffer that was really handed out
    // may be released.
    if (lLatest != nullptr)
    {
        mDisplay.ReleaseLatestBuffer();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayThreadChunkNoImage,
    ::testing::Values(NoImageCase{"NoHeightFeature", {"ChunkHeight"}, Geometry(), 80},
                      NoImageCase{"NoPixelFormatFeature", {"ChunkPixelFormat"}, Geometry(), 80},
                      NoImageCase{"HeightZero", {}, WithHeight(0), 80},
                      NoImageCase{"PixelFormatZero", {}, WithPixelFormat(0), 80},
                      NoImageCase{"UnknownPixelFormat", {}, WithPixelFormat(0x0101FFFF), 80},
                      // The geometry would reach past the payload.
                      NoImageCase{"LargerThanThePayload", {}, WithHeight(64), 80},
                      NoImageCase{"SizeThatWrapsToFourBytes", {}, WrappingTo4Bytes(), 80}),
    [](const ::testing::TestParamInfo<NoImageCase>& aInfo) { return std::string(aInfo.param.mName); });

TEST_F(DisplayThreadChunks, OffsetsNeedBothFeatures)
{
    MakeFeatures({"ChunkOffsetY"});
    Start();
    Process({ChunkDataPayload(1, Geometry(), 80)});
    LxBuffer* lLatest = mDisplay.RetrieveLatestBuffer();
    ASSERT_NE(lLatest, nullptr);
    EXPECT_EQ(lLatest->GetImage()->GetWidth(), 16u);
    // ChunkOffsetX is there and says 3, yet it is not used alone: without its partner both offsets
    // stay 0.
    EXPECT_EQ(lLatest->GetImage()->GetOffsetX(), 0u);
    EXPECT_EQ(lLatest->GetImage()->GetOffsetY(), 0u);
    mDisplay.ReleaseLatestBuffer();
}

TEST_F(DisplayThreadChunks, AttachedBufferIsHeldUntilABufferWithoutChunksDetachesIt)
{
    ChunkFeatures& lFeatures = MakeFeatures();
    Start();
    Process({ChunkDataPayload(1, Geometry(), 80)});
    // Polled, because the thread may still be returning buffers when the done event is recorded.
    // The one it keeps is the retrieved buffer, which holds both the pixels and the attached
    // chunks.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    int64_t lWidth = 0;
    EXPECT_TRUE(lFeatures.mArray.GetInteger("ChunkWidth")->GetValue(lWidth).IsOK());
    EXPECT_EQ(lWidth, 16);

    // After two plain images the single buffer held is the latest image. If block 1 were still
    // attached, the count would stay at 2.
    Process({Image(2), Image(3)});
    EXPECT_FALSE(lFeatures.mArray.GetInteger("ChunkWidth")->IsReadable());
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
}

TEST_F(DisplayThreadChunks, PipelineResetDetachesAndGivesTheAttachedBufferBack)
{
    ChunkFeatures& lFeatures = MakeFeatures();
    Start();
    Process({ChunkDataPayload(1, Geometry(), 80), ChunkDataPayload(2, Geometry(), 80)});
    // Block 2 is finished once 1, no longer attached, has gone back.
    ASSERT_TRUE(LxTest::WaitUntil([&] { return HeldByDisplay() == 1; }));
    ASSERT_TRUE(lFeatures.mArray.GetInteger("ChunkWidth")->IsReadable());
    EXPECT_TRUE(mRig.GetPipeline().Reset().IsOK());
    // Checked without polling: by the time Reset returns, the thread must already have let go of
    // its buffers.
    EXPECT_EQ(HeldByDisplay(), 0u);
    EXPECT_FALSE(lFeatures.mArray.GetInteger("ChunkWidth")->IsReadable());
    // The latest image lay in the memory of the buffer just given back, so it must be gone as
    // well. Nothing was handed out, so nothing is released.
    EXPECT_EQ(mDisplay.RetrieveLatestBuffer(), nullptr);
}

// One line for each chunk feature in the order ChunkFeatures adds them. The first uses the display
// name that the tests set, the others their feature names, and the pixel format appears as its
// enum entry.
const std::string kFullOverlay =
    "Chunk Width: 16\r\nChunkHeight: 4\r\nChunkPixelFormat: Mono8\r\nChunkStride: 20\r\n"
    "ChunkOffsetX: 3\r\nChunkOffsetY: 5\r\nChunkTimestamp: 777\r\n";

TEST_F(DisplayThreadChunks, OverlayListsTheChunkFeaturesOfTheShownFrame)
{
    ChunkFeatures& lFeatures = MakeFeatures();
    lFeatures.mArray.Get(LxString("ChunkWidth"))->SetDisplayName("Chunk Width");
    mDisplay.SetDisplayChunkDataEnabled(true);
    Start();
    // The second frame shows that the text is built anew for each frame: lines left over from
    // block 1 would appear in its overlay.
    Process({ImageWithChunks(1, Geometry()), Image(2)});
    const std::vector<DisplayEvent> lOverlays = mDisplay.GetEvents(DisplayEvent::Overlay);
    ASSERT_EQ(lOverlays.size(), 2u);
    EXPECT_EQ(lOverlays[0].mText, kFullOverlay);
    // A frame without chunks has an empty overlay.
    EXPECT_EQ(lOverlays[1].mText, "");
}

TEST_F(DisplayThreadChunks, OverlayStaysEmptyWhileDisplayChunkDataIsOff)
{
    MakeFeatures();
    Start();
    Process({ImageWithChunks(1, Geometry())});
    const std::vector<DisplayEvent> lOverlays = mDisplay.GetEvents(DisplayEvent::Overlay);
    // The overlay callback still comes once for the frame; only its text is empty.
    ASSERT_EQ(lOverlays.size(), 1u);
    EXPECT_EQ(lOverlays[0].mText, "");
}

// While the display thread attaches chunk data, an application thread reads
// a feature and tells its sinks; that notification must not reach the overlay.
class NotifyFromAnotherThread : public LxGenEventSink
{
public:
    explicit NotifyFromAnotherThread(LxGenParameter* aOther) : mOther(aOther) {}

    void OnParameterChanged(LxGenParameter* /*aParameter*/) override
    {
        std::thread lApplication([this] { mOther->NotifyChanged(); });
        // The join keeps the display thread inside its own notification until the other thread has
        // sent one. Without it the second notification could arrive after the overlay was finished
        // and prove nothing.
        lApplication.join();
    }

private:
    LxGenParameter* mOther;
};

TEST_F(DisplayThreadChunks, NotificationsOnOtherThreadsDoNotChangeTheOverlay)
{
    ChunkFeatures& lFeatures = MakeFeatures();
    lFeatures.mArray.Get(LxString("ChunkWidth"))->SetDisplayName("Chunk Width");
    mDisplay.SetDisplayChunkDataEnabled(true);
    Start();
    // Listens to ChunkTimestamp but notifies for ChunkWidth, so the foreign notification concerns
    // a feature that the overlay lists anyway and would repeat.
    NotifyFromAnotherThread lSink(lFeatures.mArray.Get(LxString("ChunkWidth")));
    LxGenParameter* lTimestamp = lFeatures.mArray.Get(LxString("ChunkTimestamp"));
    ASSERT_TRUE(lTimestamp->RegisterEventSink(&lSink).IsOK());
    Process({ImageWithChunks(1, Geometry())});
    // Had the notification from the other thread counted, "Chunk Width"
    // would be listed twice (or the other thread would wait for the display
    // mutex that the attaching display thread holds).
    const std::vector<DisplayEvent> lOverlays = mDisplay.GetEvents(DisplayEvent::Overlay);
    ASSERT_EQ(lOverlays.size(), 1u);
    EXPECT_EQ(lOverlays[0].mText, kFullOverlay);
    // The sink is local while the features belong to the fixture. Left registered, it could be
    // called after its end, when TearDown stops the thread.
    ASSERT_TRUE(lTimestamp->UnregisterEventSink(&lSink).IsOK());
}

TEST(DisplayThreadChunkWatch, WatchesTheChunkCategoriesOnly)
{
    // The messages looked for have progress priority, so the capture has to be opened down to that
    // level.
    LxTest::LogCapture lLog(QxUtilsLib::PriorityProgress);
    LxGenParameterArray lArray;
    // Root\ChunkDataControl matches as a prefix, which takes in A, its subcategory B and also H.
    // Root\ChunkData matches only as a whole, so C is watched but D and E are not. F has the name
    // in the middle of its path, and G is unrelated.
    const std::vector<std::pair<const char*, const char*>> lParameters = {
        {"A", "Root\\ChunkDataControl"},   {"B", "Root\\ChunkDataControl\\Timing"},
        {"C", "Root\\ChunkData"},          {"D", "Root\\ChunkData\\More"},
        {"E", "Root\\ChunkDataX"},         {"F", "Root\\Other\\Root\\ChunkDataControl"},
        {"G", "Root\\ImageFormatControl"}, {"H", "Root\\ChunkDataControlExtra"},
    };
    for (const auto& [lName, lCategory] : lParameters)
    {
        lArray.AddInteger(lName, lCategory, 0);
    }
    LxTest::ScriptedPipeline lRig;
    LxTest::RecordingDisplayThread lDisplay;
    // No payload is needed: the features to watch are chosen and logged even when no frame
    // arrives.
    ASSERT_TRUE(lDisplay.Start(&lRig.GetPipeline(), &lArray).IsOK());
    ASSERT_TRUE(lDisplay.Stop(true).IsOK());

    std::vector<std::string> lWatched;
    for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
    {
        // Other log records are passed over by function name, so renaming that function leaves the
        // list empty and fails the test.
        if (lRecord.mFunction == std::string("LxAppUtilsLib::DisplayThread::RegisterInvalidators"))
        {
            EXPECT_EQ(lRecord.mPriority, static_cast<uint32_t>(QxUtilsLib::PriorityProgress));
            lWatched.push_back(lRecord.mMessage);
        }
    }
    // Comparing whole lists also checks the order, which is that of adding, and that no feature is
    // registered twice.
    EXPECT_EQ(lWatched,
              std::vector<std::string>(
                  {"Display thread, monitoring parameter A", "Display thread, monitoring parameter B",
                   "Display thread, monitoring parameter C", "Display thread, monitoring parameter H"}));
}

} // namespace
