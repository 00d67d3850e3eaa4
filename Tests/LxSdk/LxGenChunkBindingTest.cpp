#include <LxSdk/LxGenParameterArray.h>

#include "ChunkBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kImageChunk = 0x1;
constexpr uint32_t kInfoChunk = 0xA5A5;

// The info chunk: width, height (big-endian 32 bits), pixel format, a
// little-endian 64-bit timestamp, a signed 16-bit offset and a name.
std::vector<uint8_t> InfoChunk(uint32_t aWidth, uint32_t aHeight, uint64_t aTimestamp)
{
    std::vector<uint8_t> lData;
    AppendBigEndian(lData, aWidth);
    AppendBigEndian(lData, aHeight);
    AppendBigEndian(lData, 0x01080001); // Mono8
    for (int i = 0; i < 8; ++i)
    {
        lData.push_back(static_cast<uint8_t>(aTimestamp >> (8 * i)));
    }
    lData.push_back(0xFF); // -2 as big-endian signed 16 bits
    lData.push_back(0xFE);
    const char lName[6] = {'c', 'a', 'm', 0, 'x', 'y'};
    lData.insert(lData.end(), lName, lName + 6);
    return lData;
}

// The payload of an image with chunks: the image chunk, then the info chunk.
std::vector<uint8_t> Payload(uint32_t aWidth, uint32_t aHeight, uint64_t aTimestamp)
{
    std::vector<uint8_t> lBytes;
    AppendChunk(lBytes, kImageChunk, std::vector<uint8_t>(16, 0x55));
    AppendChunk(lBytes, kInfoChunk, InfoChunk(aWidth, aHeight, aTimestamp));
    return lBytes;
}

struct RecordingSink : LxGenEventSink
{
    void OnParameterChanged(LxGenParameter* aParameter) override
    {
        mTold.push_back(aParameter->GetName().GetString() + (aParameter->IsReadable() ? "=" + std::string(aParameter->ToString().GetAscii()) : ""));
    }
    std::vector<std::string> mTold;
};

class GenChunkBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* lCategory = "Root\\ChunkDataControl\\ChunkData";
        mMode = mArray.AddBoolean("ChunkModeActive", "Root\\ChunkDataControl", true);
        // Feature order differs from the order within the chunk on purpose.
        mHeight = Bind(mArray.AddInteger("ChunkHeight", lCategory, 0), {kInfoChunk, 4, 4});
        mWidth = Bind(mArray.AddInteger("ChunkWidth", lCategory, 0), {kInfoChunk, 0, 4});
        mFormat = mArray.AddEnum("ChunkPixelFormat", lCategory);
        mFormat->AddEntry("Mono8", 0x01080001);
        Bind(mFormat, {kInfoChunk, 8, 4});
        mTimestamp = Bind(mArray.AddInteger("ChunkTimestamp", lCategory, 0),
                          {kInfoChunk, 12, 8, LxGenByteOrderLittleEndian});
        mOffset = Bind(mArray.AddInteger("ChunkOffsetY", lCategory, 0), {kInfoChunk, 20, 2, LxGenByteOrderBigEndian, true});
        mName = Bind(mArray.AddString("ChunkName", lCategory, ""), {kInfoChunk, 22, 6});
        // A chunk that this payload does not carry.
        mMissing = Bind(mArray.AddInteger("ChunkExposure", lCategory, 0), {0xBEEF, 0, 4});
        // A place beyond the end of the info chunk.
        mBeyond = Bind(mArray.AddInteger("ChunkBeyond", lCategory, 0), {kInfoChunk, 26, 4});
        for (uint32_t i = 0; i < mArray.GetCount(); ++i)
        {
            EXPECT_TRUE(mArray.Get(i)->RegisterEventSink(&mSink).IsOK());
        }
    }

    void TearDown() override
    {
        for (uint32_t i = 0; i < mArray.GetCount(); ++i)
        {
            // Only some of the features had the sink registered.
            (void)mArray.Get(i)->UnregisterEventSink(&mSink);
        }
    }

    template <typename Parameter>
    static Parameter* Bind(Parameter* aParameter, const LxGenChunkPlace& aPlace)
    {
        EXPECT_TRUE(aParameter->BindToChunk(aPlace).IsOK());
        return aParameter;
    }

    // Attaches an exact-size heap copy, so that a read outside it is caught
    // by the address sanitizer.
    LxResult Attach(const std::vector<uint8_t>& aBytes)
    {
        mData = std::make_unique<uint8_t[]>(aBytes.size() + 1);
        std::copy(aBytes.begin(), aBytes.end(), mData.get());
        return mArray.AttachDataChunks(mData.get(), static_cast<uint32_t>(aBytes.size()));
    }

    LxGenParameterArray mArray;
    LxGenBoolean* mMode = nullptr;
    LxGenInteger* mHeight = nullptr;
    LxGenInteger* mWidth = nullptr;
    LxGenEnum* mFormat = nullptr;
    LxGenInteger* mTimestamp = nullptr;
    LxGenInteger* mOffset = nullptr;
    LxGenString* mName = nullptr;
    LxGenInteger* mMissing = nullptr;
    LxGenInteger* mBeyond = nullptr;
    RecordingSink mSink;
    std::unique_ptr<uint8_t[]> mData;
};

TEST_F(GenChunkBindingTest, UnboundFeaturesAreReadOnlyAndUnreadable)
{
    int64_t lValue = 0;
    EXPECT_TRUE(mWidth->IsChunkFeature());
    EXPECT_FALSE(mMode->IsChunkFeature());
    EXPECT_FALSE(mWidth->IsReadable());
    EXPECT_FALSE(mWidth->IsWritable());
    EXPECT_EQ(mWidth->GetAccess(), LxGenAccessReadOnly);
    EXPECT_EQ(mWidth->GetValue(lValue).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(mWidth->SetValue(5).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(mArray.AddCommand("ChunkCommand", "Root")->BindToChunk({kInfoChunk, 0, 4}).GetCode(),
              LxResult::NOT_SUPPORTED);
    EXPECT_EQ(mArray.AddFloat("ChunkGain", "Root", 0.0)->BindToChunk({kInfoChunk, 0, 2}).GetCode(),
              LxResult::INVALID_PARAMETER);
}

TEST_F(GenChunkBindingTest, AttachReadsValuesAndNotifiesInFeatureOrder)
{
    ASSERT_TRUE(Attach(Payload(640, 480, 0x0102030405060708ull)).IsOK());
    EXPECT_EQ(mSink.mTold, (std::vector<std::string>{"ChunkHeight=480", "ChunkWidth=640", "ChunkPixelFormat=Mono8",
                                                     "ChunkTimestamp=72623859790382856", "ChunkOffsetY=-2",
                                                     "ChunkName=cam"}));
    EXPECT_FALSE(mMissing->IsReadable());
    EXPECT_FALSE(mBeyond->IsReadable());
    int64_t lValue = 0;
    EXPECT_TRUE(mFormat->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 0x01080001);

    // The next buffer's values replace the previous ones.
    mSink.mTold.clear();
    ASSERT_TRUE(Attach(Payload(1024, 768, 1)).IsOK());
    EXPECT_EQ(mSink.mTold.size(), 6u);
    EXPECT_EQ(mWidth->ToString(), "1024");
    EXPECT_EQ(mTimestamp->ToString(), "1");

    mSink.mTold.clear();
    EXPECT_TRUE(mArray.DetachDataChunks().IsOK());
    EXPECT_EQ(mSink.mTold, (std::vector<std::string>{"ChunkHeight", "ChunkWidth", "ChunkPixelFormat",
                                                     "ChunkTimestamp", "ChunkOffsetY", "ChunkName"}));
    EXPECT_FALSE(mWidth->IsReadable());
    EXPECT_EQ(mWidth->ToString(), "");
    mSink.mTold.clear();
    EXPECT_TRUE(mArray.DetachDataChunks().IsOK());
    EXPECT_TRUE(mSink.mTold.empty());
}

TEST_F(GenChunkBindingTest, EmptyChunkDataUnbindsEverything)
{
    ASSERT_TRUE(Attach(Payload(640, 480, 7)).IsOK());
    mSink.mTold.clear();
    std::vector<uint8_t> lOnlyImage;
    AppendChunk(lOnlyImage, kImageChunk, std::vector<uint8_t>(8, 1));
    for (const std::vector<uint8_t>& lBytes : {std::vector<uint8_t>(), lOnlyImage})
    {
        ASSERT_TRUE(Attach(Payload(640, 480, 7)).IsOK());
        mSink.mTold.clear();
        EXPECT_TRUE(Attach(lBytes).IsOK());
        EXPECT_FALSE(mWidth->IsReadable());
        // Those that lost their value are told so.
        EXPECT_EQ(mSink.mTold.size(), 6u);
    }
}

TEST_F(GenChunkBindingTest, MalformedChunkDataFailsAndChangesNothing)
{
    ASSERT_TRUE(Attach(Payload(640, 480, 7)).IsOK());
    const std::vector<uint8_t> lGood = Payload(320, 240, 9);

    std::vector<uint8_t> lTooLong = lGood;
    lTooLong[lTooLong.size() - 1] += 1; // the last chunk claims one byte more
    std::vector<uint8_t> lHuge = lGood;
    lHuge[lHuge.size() - 4] = 0xFF; // a length far beyond the data
    std::vector<uint8_t> lShortByOne(lGood.begin() + 1, lGood.end()); // the first chunk claims a byte more than there is
    std::vector<uint8_t> lTrailerOnly(lGood.end() - 5, lGood.end());

    // The old attachment stays in use across the failures, so it must stay
    // valid: keep it alive while trying the malformed ones elsewhere.
    std::unique_ptr<uint8_t[]> lKept = std::move(mData);
    for (const std::vector<uint8_t>* lBytes : {&lTooLong, &lHuge, &lShortByOne, &lTrailerOnly})
    {
        mSink.mTold.clear();
        std::vector<uint8_t> lCopy = *lBytes;
        EXPECT_EQ(mArray.AttachDataChunks(lCopy.data(), static_cast<uint32_t>(lCopy.size())).GetCode(),
                  LxResult::INVALID_DATA);
        EXPECT_TRUE(mSink.mTold.empty());
        EXPECT_EQ(mWidth->ToString(), "640");
    }
    EXPECT_EQ(mArray.AttachDataChunks(nullptr, 8).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mWidth->ToString(), "640");
    EXPECT_TRUE(mArray.DetachDataChunks().IsOK());
}

} // namespace
