/*
 * Checks how LxBuffer manages memory, payload attributes, chunk data and multi-part sections.
 * Payload bytes are either built with AppendChunk and attached through AttachedPayload, or
 * produced by the buffer's own Alloc, AddChunk and AddPart calls, and are then read back through
 * its accessors. Tests need memory and a payload size in place before chunks are parsed or parts
 * are added. ResetPayload empties a payload but keeps its memory, and several tests check what
 * survives it.
 */
#include <LxSdk/LxBuffer.h>

#include "ChunkBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A buffer attached to exactly the given bytes, so that any read beyond them
// is caught by the address sanitizer.
struct AttachedPayload
{
    // aBytes must not be empty, because Attach refuses a size of 0 and the expectation below would
    // fail.
    explicit AttachedPayload(std::vector<uint8_t> aBytes, LxPayloadType aType = LxPayloadTypeChunkData)
        : mBytes(std::move(aBytes)), mBuffer(aType)
    {
        EXPECT_TRUE(mBuffer.Attach(mBytes.data(), static_cast<uint32_t>(mBytes.size())).IsOK());
        mBuffer.SetPayloadSize(static_cast<uint32_t>(mBytes.size()));
    }
    // Comes before mBuffer so that it is destroyed last, as the buffer uses this memory in place.
    std::vector<uint8_t> mBytes;
    LxBuffer mBuffer;
};

} // namespace

// Follows one buffer from owned to attached memory and back, comparing pointers to show which
// block is in use.
TEST(LxBufferMemory, OwnedMemoryIsReusedAndAttachedMemoryIsNotCopied)
{
    LxBuffer lBuffer;
    EXPECT_EQ(lBuffer.GetPayloadType(), LxPayloadTypeImage);
    EXPECT_EQ(lBuffer.GetSize(), 0u);
    EXPECT_EQ(lBuffer.GetDataPointer(), nullptr);

    ASSERT_TRUE(lBuffer.Alloc(1000).IsOK());
    EXPECT_EQ(lBuffer.GetSize(), 1000u);
    EXPECT_FALSE(lBuffer.IsAttached());
    uint8_t* lMemory = lBuffer.GetDataPointer();
    // A smaller request changes the size but keeps the block, which still has room for 1000 bytes.
    ASSERT_TRUE(lBuffer.Alloc(200).IsOK());
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);
    EXPECT_EQ(lBuffer.GetSize(), 200u);

    std::vector<uint8_t> lOutside(64);
    ASSERT_TRUE(lBuffer.Attach(lOutside.data(), 64).IsOK());
    EXPECT_TRUE(lBuffer.IsAttached());
    EXPECT_EQ(lBuffer.GetDataPointer(), lOutside.data());
    // A refused Attach must leave the earlier attachment working, as the pointer check below
    // shows.
    EXPECT_EQ(lBuffer.Attach(nullptr, 64).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lBuffer.Attach(lOutside.data(), 0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lBuffer.GetDataPointer(), lOutside.data());

    // Back to owned memory: the earlier allocation is still there.
    ASSERT_TRUE(lBuffer.Alloc(500).IsOK());
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);

    lBuffer.Free();
    EXPECT_EQ(lBuffer.GetSize(), 0u);
    EXPECT_EQ(lBuffer.GetDataPointer(), nullptr);
}

// The payload size is cut to the 100 bytes of memory, while the required size may exceed them: it
// tells how much a payload would have needed.
TEST(LxBufferMemory, PayloadNeverExtendsPastTheMemory)
{
    LxBuffer lBuffer;
    ASSERT_TRUE(lBuffer.Alloc(100).IsOK());
    lBuffer.SetPayloadSize(150);
    EXPECT_EQ(lBuffer.GetPayloadSize(), 100u);
    lBuffer.SetRequiredSize(150);
    lBuffer.SetAcquiredSize(100);
    EXPECT_EQ(lBuffer.GetRequiredSize(), 150u);
    EXPECT_EQ(lBuffer.GetAcquiredSize(), 100u);
}

TEST(LxBufferAttributes, SetAndResetWithThePayload)
{
    LxBuffer lBuffer(LxPayloadTypeH264);
    ASSERT_TRUE(lBuffer.Alloc(64).IsOK());
    uint8_t* lMemory = lBuffer.GetDataPointer();
    // Wider than 32 bits, so a block ID shortened on the way would be noticed.
    lBuffer.SetBlockID(0x1234567890ull);
    lBuffer.SetExtendedID(true);
    EXPECT_TRUE(lBuffer.SetTimestamp(77).IsOK());
    EXPECT_TRUE(lBuffer.SetDuration(33333).IsOK());
    lBuffer.SetReceptionTime(1000000);
    lBuffer.SetOperationResult(LxResult(LxResult::MISSING_PACKETS, LxString("3 packets")));
    lBuffer.SetPayloadSize(40);

    EXPECT_EQ(lBuffer.GetBlockID(), 0x1234567890ull);
    EXPECT_TRUE(lBuffer.IsExtendedID());
    EXPECT_EQ(lBuffer.GetTimestamp(), 77u);
    EXPECT_EQ(lBuffer.GetDuration(), 33333u);
    EXPECT_EQ(lBuffer.GetReceptionTime(), 1000000u);
    EXPECT_EQ(lBuffer.GetOperationResult().GetCode(), LxResult::MISSING_PACKETS);
    EXPECT_TRUE(lBuffer.GetOperationResult().GetCodeString() == "MISSING_PACKETS");

    // Clears what belongs to one payload, back to ID 0 and an OK result, so that nothing leaks
    // into the next one.
    lBuffer.ResetPayload();
    EXPECT_EQ(lBuffer.GetBlockID(), 0u);
    EXPECT_FALSE(lBuffer.IsExtendedID());
    EXPECT_EQ(lBuffer.GetTimestamp(), 0u);
    EXPECT_EQ(lBuffer.GetReceptionTime(), 0u);
    EXPECT_TRUE(lBuffer.GetOperationResult().IsOK());
    EXPECT_EQ(lBuffer.GetPayloadSize(), 0u);
    // The memory and the payload type stay.
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);
    EXPECT_EQ(lBuffer.GetSize(), 64u);
    EXPECT_EQ(lBuffer.GetPayloadType(), LxPayloadTypeH264);
}

// The view getters return null for the wrong payload type, so callers must check the type or the
// pointer. With the right type a view exists even before there is any data.
TEST(LxBufferViews, OnlyTheMatchingPayloadTypeHasAContainerOrAccessUnit)
{
    LxBuffer lImage(LxPayloadTypeImage);
    EXPECT_EQ(lImage.GetMultiPartContainer(), nullptr);
    EXPECT_EQ(lImage.GetH264AccessUnit(), nullptr);
    EXPECT_FALSE(lImage.HasChunks());

    LxBuffer lMultiPart(LxPayloadTypeMultiPart);
    ASSERT_NE(lMultiPart.GetMultiPartContainer(), nullptr);
    EXPECT_EQ(lMultiPart.GetMultiPartContainer()->GetPartCount(), 0u);
    EXPECT_EQ(lMultiPart.GetMultiPartContainer()->GetPart(0), nullptr);

    LxBuffer lH264(LxPayloadTypeH264);
    ASSERT_NE(lH264.GetH264AccessUnit(), nullptr);
    EXPECT_FALSE(lH264.GetH264AccessUnit()->HasGeometry());
    EXPECT_EQ(lH264.GetH264AccessUnit()->GetNALDataSize(), 0u);
}

// Each chunk is its data followed by an 8-byte trailer with ID and length, so the layout can only
// be walked backwards. Of the 48 bytes, the last trailer starts at 40 with length 0, the next at
// 32 with length 8, giving data at 24, and the next at 16 with length 16, giving data at 0.
TEST(LxBufferChunks, ReadsHandBuiltLayoutFromTheEnd)
{
    std::vector<uint8_t> lBytes;
    AppendChunk(lBytes, 0xA5A5A5A5, std::vector<uint8_t>(16, 0x11)); // the image chunk comes first
    AppendChunk(lBytes, 0xABCD, {1, 2, 3, 4, 5, 6, 7, 8});
    AppendChunk(lBytes, 0x42, {});
    AttachedPayload lPayload(lBytes);
    const LxBuffer& lBuffer = lPayload.mBuffer;

    ASSERT_TRUE(lBuffer.HasChunks());
    ASSERT_EQ(lBuffer.GetChunkCount(), 3u);
    EXPECT_TRUE(lBuffer.GetChunkLayoutResult().IsOK());
    // Indexes follow the order in the payload, although the walk finds the last chunk first.
    const uint32_t lIDs[] = {0xA5A5A5A5, 0xABCD, 0x42};
    const uint32_t lSizes[] = {16, 8, 0};
    const uint32_t lOffsets[] = {0, 24, 40};
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t lID = 0;
        EXPECT_TRUE(lBuffer.GetChunkIDByIndex(i, lID).IsOK());
        EXPECT_EQ(lID, lIDs[i]);
        EXPECT_EQ(lBuffer.GetChunkSizeByIndex(i), lSizes[i]);
        EXPECT_EQ(lBuffer.GetChunkRawDataByIndex(i), lBuffer.GetDataPointer() + lOffsets[i]);
    }
    EXPECT_EQ(lBuffer.GetChunkRawDataByIndex(1)[7], 8);

    uint32_t lSize = 0;
    EXPECT_EQ(lBuffer.GetChunkRawDataByID(0xABCD, &lSize), lBuffer.GetDataPointer() + 24);
    EXPECT_EQ(lSize, 8u);
    EXPECT_EQ(lBuffer.GetChunkRawDataByID(0x99), nullptr);

    // 7 is a marker: a failed lookup must leave the output argument as it was.
    uint32_t lID = 7;
    EXPECT_EQ(lBuffer.GetChunkIDByIndex(3, lID).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lID, 7u);
    EXPECT_EQ(lBuffer.GetChunkSizeByIndex(3), 0u);
    EXPECT_EQ(lBuffer.GetChunkRawDataByIndex(3), nullptr);
}

// One bad length makes all boundaries before it doubtful, so even chunks that were read correctly
// are withheld. The valid layout has 28 bytes: 8 + 8 and 4 + 8.
TEST(LxBufferChunks, LyingLayoutsAreRejectedAsAWhole)
{
    std::vector<uint8_t> lGood;
    AppendChunk(lGood, 1, std::vector<uint8_t>(8, 0));
    AppendChunk(lGood, 2, {9, 9, 9, 9});

    struct Case
    {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
    };
    std::vector<Case> lCases;
    {
        // The last chunk claims more bytes than precede its trailer.
        std::vector<uint8_t> lBytes = lGood;
        // The last byte is the low end of the big-endian length. It now claims 200 bytes where
        // only 20 precede the trailer.
        lBytes[lBytes.size() - 1] = 200;
        lCases.push_back({"length beyond the payload", lBytes});
    }
    {
        // A length that wraps a 32-bit sum.
        std::vector<uint8_t> lBytes = lGood;
        // 0xFFFFFFFF plus the 8 trailer bytes is 7 in 32 bits, which would pass a simple size
        // check.
        std::memset(&lBytes[lBytes.size() - 4], 0xFF, 4);
        lCases.push_back({"length 0xFFFFFFFF", lBytes});
    }
    {
        // Three stray bytes before the first chunk cannot hold a trailer.
        std::vector<uint8_t> lBytes = lGood;
        lBytes.insert(lBytes.begin(), 3, 0);
        lCases.push_back({"leftover bytes at the start", lBytes});
    }
    {
        // The first chunk's length is one too long for what is left.
        std::vector<uint8_t> lBytes = lGood;
        // The first trailer takes bytes 8 to 15, so 15 is the low byte of its length. It claims 9
        // bytes where 8 exist, and the walk fails only after accepting the last chunk.
        lBytes[8 + 7] = 9;
        lCases.push_back({"first chunk one byte too long", lBytes});
    }
    lCases.push_back({"shorter than a trailer", {0, 0, 0, 0, 0}});

    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        AttachedPayload lPayload(lCase.mBytes);
        EXPECT_FALSE(lPayload.mBuffer.HasChunks());
        EXPECT_EQ(lPayload.mBuffer.GetChunkCount(), 0u);
        EXPECT_EQ(lPayload.mBuffer.GetChunkRawDataByIndex(0), nullptr);
        const LxResult lResult = lPayload.mBuffer.GetChunkLayoutResult();
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
        EXPECT_TRUE(lResult.HasDescription());
    }
}

// An image's pixels could look like a trailer by chance, so the bytes are read as chunks only
// after SetChunkLayout(true).
TEST(LxBufferChunks, ImagePayloadHasChunksOnlyWhenDeclared)
{
    std::vector<uint8_t> lBytes;
    AppendChunk(lBytes, 1, {1, 2, 3, 4});
    AttachedPayload lPayload(lBytes, LxPayloadTypeImage);
    EXPECT_FALSE(lPayload.mBuffer.HasChunks());
    lPayload.mBuffer.SetChunkLayout(true);
    EXPECT_EQ(lPayload.mBuffer.GetChunkCount(), 1u);
    // An empty chunk-data payload has no chunks and is not malformed.
    LxBuffer lEmpty(LxPayloadTypeChunkData);
    EXPECT_FALSE(lEmpty.HasChunks());
    EXPECT_TRUE(lEmpty.GetChunkLayoutResult().IsOK());
}

TEST(LxBufferChunks, ProducerBuildsImageAndChunksThatParseBack)
{
    LxBuffer lBuffer(LxPayloadTypeImage);
    // Exactly enough for 64 pixels with their trailer, 12 bytes with theirs, and an empty chunk
    // that is a trailer alone: 100 bytes.
    ASSERT_TRUE(lBuffer.Alloc(64 + 8 + 12 + 8 + 8).IsOK());
    ASSERT_TRUE(lBuffer.GetImage()->Alloc(8, 8, LxPixelMono8).IsOK());
    std::memset(lBuffer.GetImage()->GetDataPointer(), 0x7F, 64);
    // Turns the pixels already in place into the first chunk without copying them. It has to come
    // before AddChunk, which appends behind the current payload.
    ASSERT_TRUE(lBuffer.AddChunkTrailer(0xA5A5A5A5).IsOK());
    const uint8_t lTimestamp[12] = {0, 0, 0, 0, 0, 0, 0, 42, 1, 2, 3, 4};
    ASSERT_TRUE(lBuffer.AddChunk(0x1001, lTimestamp, sizeof(lTimestamp)).IsOK());
    // Null data is accepted with length 0.
    ASSERT_TRUE(lBuffer.AddChunk(0x1002, nullptr, 0).IsOK());
    EXPECT_EQ(lBuffer.GetPayloadSize(), lBuffer.GetSize());

    // Full: nothing is written and the payload stays.
    EXPECT_EQ(lBuffer.AddChunk(0x1003, lTimestamp, 1).GetCode(), LxResult::BUFFER_TOO_SMALL);
    EXPECT_EQ(lBuffer.AddChunkTrailer(0x1004).GetCode(), LxResult::BUFFER_TOO_SMALL);
    EXPECT_EQ(lBuffer.GetPayloadSize(), lBuffer.GetSize());

    // SetChunkLayout was not called: adding chunks is enough to make this image payload count as
    // one with chunks.
    ASSERT_EQ(lBuffer.GetChunkCount(), 3u);
    uint32_t lID = 0;
    EXPECT_TRUE(lBuffer.GetChunkIDByIndex(0, lID).IsOK());
    EXPECT_EQ(lID, 0xA5A5A5A5u);
    EXPECT_EQ(lBuffer.GetChunkSizeByIndex(0), 64u);
    EXPECT_EQ(lBuffer.GetChunkRawDataByIndex(0), lBuffer.GetImage()->GetDataPointer());
    EXPECT_EQ(lBuffer.GetChunkSizeByIndex(1), 12u);
    EXPECT_EQ(0, std::memcmp(lBuffer.GetChunkRawDataByIndex(1), lTimestamp, sizeof(lTimestamp)));
    EXPECT_EQ(lBuffer.GetChunkSizeByIndex(2), 0u);
    // The image geometry survives the chunks added after it.
    EXPECT_EQ(lBuffer.GetImage()->GetWidth(), 8u);

    // The next payload starts over in the same memory.
    uint8_t* lMemory = lBuffer.GetDataPointer();
    lBuffer.ResetPayload();
    EXPECT_FALSE(lBuffer.HasChunks());
    EXPECT_TRUE(lBuffer.GetImage()->IsEmpty());
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);
    ASSERT_TRUE(lBuffer.AddChunk(0x2000, lTimestamp, 4).IsOK());
    EXPECT_EQ(lBuffer.GetChunkCount(), 1u);
}

// The first count makes the buffer parse the layout, so a result kept from then would still say 2
// after the size changes.
TEST(LxBufferChunks, ReparsesOnlyWhenThePayloadChanges)
{
    std::vector<uint8_t> lBytes;
    AppendChunk(lBytes, 1, {1, 2, 3, 4});
    AppendChunk(lBytes, 2, {5, 6, 7, 8});
    AttachedPayload lPayload(lBytes);
    ASSERT_EQ(lPayload.mBuffer.GetChunkCount(), 2u);
    // Shortening the payload to the first chunk is a new payload.
    lPayload.mBuffer.SetPayloadSize(12);
    EXPECT_EQ(lPayload.mBuffer.GetChunkCount(), 1u);
}

TEST(LxBufferMultiPart, PartsDescribeRangesOfThePayload)
{
    LxBuffer lBuffer(LxPayloadTypeMultiPart);
    ASSERT_TRUE(lBuffer.Alloc(4096).IsOK());
    // Needed before AddPart, which checks each part against the payload and not against the
    // allocated memory.
    lBuffer.SetPayloadSize(4096);

    LxMultiPartSectionInfo lImagePart;
    lImagePart.mDataType = LxMultiPart2DImage;
    lImagePart.mOffset = 0;
    lImagePart.mSize = 32 * 16 * 2;
    lImagePart.mWidth = 32;
    lImagePart.mHeight = 16;
    lImagePart.mPixelType = LxPixelMono16;
    // The small values differ from one another, so two fields swapped on the way to the section
    // would be noticed.
    lImagePart.mOffsetX = 8;
    lImagePart.mOffsetY = 4;
    lImagePart.mSourceID = 1;
    lImagePart.mDataPurposeID = 2;
    lImagePart.mRegionID = 3;
    lImagePart.mAdditionalZones = 4;
    lImagePart.mZoneDirectionMask = 0x1A;
    ASSERT_TRUE(lBuffer.AddPart(lImagePart).IsOK());

    LxMultiPartSectionInfo lChunkPart;
    lChunkPart.mDataType = LxMultiPartChunkData;
    // Starts right behind the image, whose 32 * 16 pixels of 2 bytes fill 1024 bytes.
    lChunkPart.mOffset = 1024;
    lChunkPart.mSize = 64;
    ASSERT_TRUE(lBuffer.AddPart(lChunkPart).IsOK());

    ILxMultiPartContainer* lContainer = lBuffer.GetMultiPartContainer();
    ASSERT_NE(lContainer, nullptr);
    ASSERT_EQ(lContainer->GetPartCount(), 2u);
    ILxMultiPartSection* lFirst = lContainer->GetPart(0);
    EXPECT_EQ(lFirst->GetSize(), 1024u);
    EXPECT_EQ(lFirst->GetDataType(), LxMultiPart2DImage);
    EXPECT_EQ(lFirst->GetDataPointer(), lBuffer.GetDataPointer());
    ASSERT_NE(lFirst->GetImage(), nullptr);
    EXPECT_EQ(lFirst->GetImage()->GetWidth(), 32u);
    EXPECT_EQ(lFirst->GetImage()->GetPixelType(), LxPixelMono16);
    EXPECT_EQ(lFirst->GetImage()->GetOffsetX(), 8u);
    EXPECT_EQ(lFirst->GetImage()->GetOffsetY(), 4u);
    EXPECT_EQ(lFirst->GetImage()->GetBuffer(), &lBuffer);
    EXPECT_EQ(lFirst->GetSourceID(), 1u);
    EXPECT_EQ(lFirst->GetDataPurposeID(), 2u);
    EXPECT_EQ(lFirst->GetRegionID(), 3u);
    EXPECT_EQ(lFirst->GetAdditionalZones(), 4u);
    EXPECT_EQ(lFirst->GetZoneDirectionMask(), 0x1Au);
    ILxMultiPartSection* lSecond = lContainer->GetPart(1);
    EXPECT_EQ(lSecond->GetDataType(), LxMultiPartChunkData);
    EXPECT_EQ(lSecond->GetImage(), nullptr);
    EXPECT_EQ(lSecond->GetDataPointer(), lBuffer.GetDataPointer() + 1024);
    EXPECT_EQ(lContainer->GetPart(2), nullptr);

    // Refilling reuses the sections.
    lBuffer.ResetPayload();
    EXPECT_EQ(lContainer->GetPartCount(), 0u);
    // ResetPayload set the payload size to 0, so it has to be set again before a part can fit.
    lBuffer.SetPayloadSize(4096);
    ASSERT_TRUE(lBuffer.AddPart(lChunkPart).IsOK());
    // The section that described the image now holds a chunk part, and its old image must no
    // longer be reachable.
    EXPECT_EQ(lContainer->GetPart(0), lFirst);
    EXPECT_EQ(lFirst->GetImage(), nullptr);
}

TEST(LxBufferMultiPart, PartsOutsideThePayloadOrTooSmallForTheirImageAreRefused)
{
    LxBuffer lBuffer(LxPayloadTypeMultiPart);
    ASSERT_TRUE(lBuffer.Alloc(1000).IsOK());
    lBuffer.SetPayloadSize(1000);

    LxMultiPartSectionInfo lPart;
    lPart.mDataType = LxMultiPart2DImage;
    lPart.mWidth = 10;
    lPart.mHeight = 10;
    lPart.mPixelType = LxPixelMono8;
    // Offset 0 with 100 bytes for 10 x 10 one-byte pixels is a part that fits; each case below
    // departs from it in one respect.
    lPart.mSize = 100;

    struct Case
    {
        const char* mWhat;
        uint32_t mOffset;
        uint32_t mSize;
        uint32_t mWidth;
        LxPixelType mType;
        uint32_t mHeight = 10;
    };
    // 901 + 100 ends one byte past the 1000 of the payload, and 0xFFFFFFF0 + 100 is 84 in 32 bits,
    // which would look valid. In the last case width times height is 2^63 + 2, and two bytes per
    // pixel make that 2^64 + 4.
    const Case lCases[] = {
        {"past the end", 901, 100, 10, LxPixelMono8},
        {"offset wraps 32 bits", 0xFFFFFFF0u, 100, 10, LxPixelMono8},
        {"image larger than the part", 0, 99, 10, LxPixelMono8},
        {"unknown pixel type", 0, 100, 10, 0},
        {"zero width", 0, 100, 0, LxPixelMono8},
        // The device's sides give a size that wraps 64 bits to 4 bytes.
        {"size wrapping 64 bits", 0, 100, 4294836226u, LxPixelMono16, 2147549185u},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        lPart.mOffset = lCase.mOffset;
        lPart.mSize = lCase.mSize;
        lPart.mWidth = lCase.mWidth;
        lPart.mHeight = lCase.mHeight;
        lPart.mPixelType = lCase.mType;
        EXPECT_EQ(lBuffer.AddPart(lPart).GetCode(), LxResult::INVALID_PARAMETER);
    }
    // A refused part must not leave a half-filled section behind in the count.
    EXPECT_EQ(lBuffer.GetMultiPartContainer()->GetPartCount(), 0u);

    LxBuffer lImageBuffer(LxPayloadTypeImage);
    // The wrong payload type is a state error rather than a bad parameter.
    EXPECT_EQ(lImageBuffer.AddPart(LxMultiPartSectionInfo{}).GetCode(), LxResult::STATE_ERROR);
}
