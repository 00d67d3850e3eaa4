/*
 * Holds one block of payload in memory that the buffer allocated or that a caller attached, with
 * its sizes, attributes and views. Alloc or Attach picks the memory and forgets the old payload;
 * the filler writes through GetDataPointer, then calls SetPayloadSize, and chunk trailers or parts
 * are added after that. The chunk table and the H.264 access unit are read from the payload on
 * first request and cached until a change of size, type or layout drops them. Nothing here locks,
 * so threads sharing a buffer must synchronize outside it.
 */
#include <LxSdk/LxBuffer.h>

#include "Buffers/ChunkLayout.h"
#include "H264/H264AccessUnit.h"
#include "Buffers/MultiPartContainer.h"
#include "Types/PixelMemory.h"

#include <cstring>

struct LxBuffer::Impl
{
    LxPayloadType mPayloadType;

    // Owned memory stays allocated while the buffer is attached elsewhere, so
    // that switching back with Alloc costs nothing.
    LxSdkLib::PixelMemory mOwned;
    // Capacity of mOwned, which can exceed mSize: after Alloc(4096) and Alloc(1000) it is still
    // 4096 while mSize is 1000.
    uint32_t mOwnedSize = 0;
    // The memory in use: mOwned, or the attached memory when mAttached is true, or null. Attached
    // memory is never freed here, so it must outlive its use by the buffer.
    uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    bool mAttached = false;

    uint32_t mRequiredSize = 0;
    uint32_t mAcquiredSize = 0;
    // Never above mSize. Chunk parsing and the checks in AddChunk and AddPart rely on that bound.
    uint32_t mPayloadSize = 0;

    uint64_t mBlockID = 0;
    bool mExtendedID = false;
    uint64_t mTimestamp = 0;
    uint64_t mDuration = 0;
    uint64_t mReceptionTime = 0;
    LxResult mOperationResult;

    LxImage mImage;

    // Chunks: whether an image payload was declared to carry them, where the
    // next AddChunkTrailer starts, and the table read on first use.
    bool mChunkLayout = false;
    // Never above mPayloadSize, because AddChunkTrailer subtracts it from that size without a
    // sign.
    uint32_t mChunkEnd = 0;
    // These caches are mutable because const getters fill them, so even two const calls can write
    // to the same buffer.
    mutable bool mChunksParsed = false;
    mutable LxSdkLib::ChunkLayout mChunks;
    mutable LxResult mChunkResult;

    LxSdkLib::MultiPartContainer mParts;

    mutable bool mAccessUnitSet = false;
    mutable LxSdkLib::H264AccessUnit mAccessUnit;

    explicit Impl(LxPayloadType aPayloadType) : mPayloadType(aPayloadType) {}

    bool UsesChunkLayout() const
    {
        return mChunkLayout || mPayloadType == LxPayloadTypeChunkData ||
               mPayloadType == LxPayloadTypeExtendedChunkData;
    }

    // Drops what was read from the payload; it is read again on next use.
    void InvalidateViews()
    {
        mChunksParsed = false;
        mAccessUnitSet = false;
    }

    const LxSdkLib::ChunkLayout& GetChunks() const
    {
        if (!mChunksParsed)
        {
            // A payload without chunks gets an empty table and a default result, so only
            // mChunkResult tells it apart from a layout that was rejected.
            if (UsesChunkLayout())
            {
                mChunkResult = mChunks.Parse(mData, mPayloadSize);
            }
            else
            {
                mChunks.Clear();
                mChunkResult = LxResult();
            }
            mChunksParsed = true;
        }
        return mChunks;
    }

    // Forgets what the memory holds: sizes, chunks, parts, the image's geometry.
    void ForgetPayload()
    {
        mRequiredSize = 0;
        mAcquiredSize = 0;
        mPayloadSize = 0;
        mImage.ClearGeometry();
        mChunkLayout = false;
        mChunkEnd = 0;
        mChunks.Clear();
        mParts.Clear();
        InvalidateViews();
    }

    // Grows the payload by aSize bytes of chunk data and a trailer, or says
    // why it cannot.
    LxResult CheckRoomFor(uint64_t aSize) const
    {
        // The sum is taken in 64 bits so that a large aSize cannot wrap past the test. With mSize
        // 100 and a payload of 60, a chunk of 32 fits exactly with its 8-byte trailer and one of
        // 33 is refused. A buffer without memory always fails here, so its null mData is not
        // written to.
        if (uint64_t{mPayloadSize} + aSize + LxSdkLib::ChunkLayout::kTrailerSize > mSize)
        {
            return LxResult(LxResult::BUFFER_TOO_SMALL, LxString("The buffer cannot hold the chunk."));
        }
        return LxResult();
    }
};

LxBuffer::LxBuffer(LxPayloadType aPayloadType) : mImpl(std::make_unique<Impl>(aPayloadType))
{
    mImpl->mImage.SetBuffer(this, true);
}

LxBuffer::~LxBuffer() = default;

LxPayloadType LxBuffer::GetPayloadType() const
{
    return mImpl->mPayloadType;
}

// The type decides whether chunks or an access unit are read at all, so cached views of the old
// type must go.
void LxBuffer::SetPayloadType(LxPayloadType aPayloadType)
{
    mImpl->mPayloadType = aPayloadType;
    mImpl->InvalidateViews();
}

LxResult LxBuffer::Alloc(uint32_t aSize)
{
    if (aSize == 0)
    {
        Free();
        return LxResult();
    }
    // Memory is replaced only when it is too small, and the old bytes are not copied over. Growing
    // invalidates pointers taken from the earlier owned memory.
    if (mImpl->mOwnedSize < aSize)
    {
        LxSdkLib::PixelMemory lMemory = LxSdkLib::AllocatePixelMemory(aSize);
        // Checked before anything is changed, so a failed allocation leaves the buffer with its
        // former memory and payload.
        if (!lMemory)
        {
            return LxResult(LxResult::OUT_OF_MEMORY, LxString("Cannot allocate the memory of the buffer."));
        }
        mImpl->mOwned = std::move(lMemory);
        mImpl->mOwnedSize = aSize;
    }
    mImpl->ForgetPayload();
    mImpl->mData = mImpl->mOwned.get();
    mImpl->mSize = aSize;
    mImpl->mAttached = false;
    return LxResult();
}

LxResult LxBuffer::Attach(void* aData, uint32_t aSize)
{
    if (aData == nullptr || aSize == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("Cannot attach a buffer to null or empty memory."));
    }
    mImpl->ForgetPayload();
    mImpl->mData = static_cast<uint8_t*>(aData);
    mImpl->mSize = aSize;
    mImpl->mAttached = true;
    return LxResult();
}

// Leaves the buffer without memory even if it still owns some; a later Alloc that fits in
// mOwnedSize takes that up again without allocating.
void LxBuffer::Detach()
{
    if (!mImpl->mAttached)
    {
        return;
    }
    mImpl->ForgetPayload();
    mImpl->mData = nullptr;
    mImpl->mSize = 0;
    mImpl->mAttached = false;
}

bool LxBuffer::IsAttached() const
{
    return mImpl->mAttached;
}

void LxBuffer::Free()
{
    // The image and the parts describe the memory, so they are cleared before it is released.
    mImpl->ForgetPayload();
    mImpl->mOwned.reset();
    mImpl->mOwnedSize = 0;
    mImpl->mData = nullptr;
    mImpl->mSize = 0;
    mImpl->mAttached = false;
}

// Writing through this pointer does not drop the cached views. Call SetPayloadSize after writing,
// even when the size is unchanged, or the getters may answer from the previous payload.
uint8_t* LxBuffer::GetDataPointer()
{
    return mImpl->mData;
}

const uint8_t* LxBuffer::GetDataPointer() const
{
    return mImpl->mData;
}

uint32_t LxBuffer::GetSize() const
{
    return mImpl->mSize;
}

uint32_t LxBuffer::GetRequiredSize() const
{
    return mImpl->mRequiredSize;
}

uint32_t LxBuffer::GetAcquiredSize() const
{
    return mImpl->mAcquiredSize;
}

uint32_t LxBuffer::GetPayloadSize() const
{
    return mImpl->mPayloadSize;
}

void LxBuffer::SetRequiredSize(uint32_t aSize)
{
    mImpl->mRequiredSize = aSize;
}

void LxBuffer::SetAcquiredSize(uint32_t aSize)
{
    mImpl->mAcquiredSize = aSize;
}

void LxBuffer::SetPayloadSize(uint32_t aSize)
{
    // A size beyond the memory is cut to mSize without an error, so a caller that must know
    // compares GetPayloadSize afterwards.
    mImpl->mPayloadSize = aSize < mImpl->mSize ? aSize : mImpl->mSize;
    // When the payload shrinks, the start of the next chunk moves back with it; otherwise the
    // length computed in AddChunkTrailer would wrap to a huge value.
    if (mImpl->mChunkEnd > mImpl->mPayloadSize)
    {
        mImpl->mChunkEnd = mImpl->mPayloadSize;
    }
    mImpl->InvalidateViews();
}

LxImage* LxBuffer::GetImage()
{
    return &mImpl->mImage;
}

const LxImage* LxBuffer::GetImage() const
{
    return &mImpl->mImage;
}

ILxMultiPartContainer* LxBuffer::GetMultiPartContainer()
{
    return mImpl->mPayloadType == LxPayloadTypeMultiPart ? &mImpl->mParts : nullptr;
}

// Null for other payload types. The same object is filled again after the views are dropped, so
// what a kept pointer shows can change with the next payload.
const ILxH264AccessUnit* LxBuffer::GetH264AccessUnit() const
{
    if (mImpl->mPayloadType != LxPayloadTypeH264)
    {
        return nullptr;
    }
    if (!mImpl->mAccessUnitSet)
    {
        mImpl->mAccessUnit.Set(mImpl->mData, mImpl->mPayloadSize);
        mImpl->mAccessUnitSet = true;
    }
    return &mImpl->mAccessUnit;
}

uint64_t LxBuffer::GetBlockID() const
{
    return mImpl->mBlockID;
}

void LxBuffer::SetBlockID(uint64_t aBlockID)
{
    mImpl->mBlockID = aBlockID;
}

bool LxBuffer::IsExtendedID() const
{
    return mImpl->mExtendedID;
}

void LxBuffer::SetExtendedID(bool aExtended)
{
    mImpl->mExtendedID = aExtended;
}

uint64_t LxBuffer::GetTimestamp() const
{
    return mImpl->mTimestamp;
}

LxResult LxBuffer::SetTimestamp(uint64_t aTimestamp)
{
    mImpl->mTimestamp = aTimestamp;
    return LxResult();
}

uint64_t LxBuffer::GetDuration() const
{
    return mImpl->mDuration;
}

LxResult LxBuffer::SetDuration(uint64_t aDuration)
{
    mImpl->mDuration = aDuration;
    return LxResult();
}

uint64_t LxBuffer::GetReceptionTime() const
{
    return mImpl->mReceptionTime;
}

void LxBuffer::SetReceptionTime(uint64_t aMicroseconds)
{
    mImpl->mReceptionTime = aMicroseconds;
}

const LxResult& LxBuffer::GetOperationResult() const
{
    return mImpl->mOperationResult;
}

void LxBuffer::SetOperationResult(const LxResult& aResult)
{
    mImpl->mOperationResult = aResult;
}

bool LxBuffer::HasChunks() const
{
    return mImpl->GetChunks().GetCount() > 0;
}

uint32_t LxBuffer::GetChunkCount() const
{
    return mImpl->GetChunks().GetCount();
}

LxResult LxBuffer::GetChunkIDByIndex(uint32_t aIndex, uint32_t& aID) const
{
    const LxSdkLib::ChunkLayout& lChunks = mImpl->GetChunks();
    if (aIndex >= lChunks.GetCount())
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("No chunk has that index."));
    }
    aID = lChunks.Get(aIndex).mID;
    return LxResult();
}

uint32_t LxBuffer::GetChunkSizeByIndex(uint32_t aIndex) const
{
    const LxSdkLib::ChunkLayout& lChunks = mImpl->GetChunks();
    return aIndex < lChunks.GetCount() ? lChunks.Get(aIndex).mSize : 0;
}

// The pointer leads into the buffer's current memory and is not a copy, so it lasts only as long
// as that memory and payload do.
const uint8_t* LxBuffer::GetChunkRawDataByIndex(uint32_t aIndex) const
{
    const LxSdkLib::ChunkLayout& lChunks = mImpl->GetChunks();
    return aIndex < lChunks.GetCount() ? mImpl->mData + lChunks.Get(aIndex).mOffset : nullptr;
}

// If several chunks share an ID, the first in payload order wins. When none matches, aSize is left
// untouched.
const uint8_t* LxBuffer::GetChunkRawDataByID(uint32_t aID, uint32_t* aSize) const
{
    const LxSdkLib::ChunkLayout& lChunks = mImpl->GetChunks();
    for (uint32_t i = 0; i < lChunks.GetCount(); ++i)
    {
        const LxSdkLib::ChunkLayout::Chunk& lChunk = lChunks.Get(i);
        if (lChunk.mID == aID)
        {
            if (aSize != nullptr)
            {
                *aSize = lChunk.mSize;
            }
            return mImpl->mData + lChunk.mOffset;
        }
    }
    return nullptr;
}

LxResult LxBuffer::GetChunkLayoutResult() const
{
    // Called for its side effect: it parses the payload if needed, which sets mChunkResult.
    mImpl->GetChunks();
    return mImpl->mChunkResult;
}

void LxBuffer::SetChunkLayout(bool aHasChunks)
{
    mImpl->mChunkLayout = aHasChunks;
    mImpl->InvalidateViews();
}

// Copies the data to the end of the payload and closes it with a trailer covering just those aSize
// bytes. Payload bytes not yet covered by a trailer, such as image pixels, need AddChunkTrailer
// first, or the lengths will not add up when parsed.
LxResult LxBuffer::AddChunk(uint32_t aID, const void* aData, uint32_t aSize)
{
    if (aData == nullptr && aSize > 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("A chunk needs its data."));
    }
    LxResult lResult = mImpl->CheckRoomFor(aSize);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    uint8_t* lDestination = mImpl->mData + mImpl->mPayloadSize;
    if (aSize > 0)
    {
        // The source may overlap the destination, hence memmove, and it is moved before the
        // trailer is written over what follows. Null data with size 0 skips the call.
        std::memmove(lDestination, aData, aSize);
    }
    LxSdkLib::ChunkLayout::WriteTrailer(lDestination + aSize, aID, aSize);
    mImpl->mPayloadSize += aSize + LxSdkLib::ChunkLayout::kTrailerSize;
    mImpl->mChunkEnd = mImpl->mPayloadSize;
    mImpl->mChunkLayout = true;
    mImpl->InvalidateViews();
    return lResult;
}

// Turns the bytes written since the last trailer into a chunk without copying them. The payload
// size must already include them.
LxResult LxBuffer::AddChunkTrailer(uint32_t aID)
{
    LxResult lResult = mImpl->CheckRoomFor(0);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // With 1000 bytes of payload and no chunk yet, the chunk is 1000 long and the payload becomes
    // 1008. After 16 more bytes and SetPayloadSize(1024), the next chunk is 16 long.
    const uint32_t lSize = mImpl->mPayloadSize - mImpl->mChunkEnd;
    LxSdkLib::ChunkLayout::WriteTrailer(mImpl->mData + mImpl->mPayloadSize, aID, lSize);
    mImpl->mPayloadSize += LxSdkLib::ChunkLayout::kTrailerSize;
    mImpl->mChunkEnd = mImpl->mPayloadSize;
    mImpl->mChunkLayout = true;
    mImpl->InvalidateViews();
    return lResult;
}

// Prepares the buffer for another block, keeping its memory and payload type. Unlike Alloc,
// Attach, Detach and Free, it also clears the block ID, times and operation result.
void LxBuffer::ResetPayload()
{
    Impl& lImpl = *mImpl;
    lImpl.ForgetPayload();
    lImpl.mBlockID = 0;
    lImpl.mExtendedID = false;
    lImpl.mTimestamp = 0;
    lImpl.mDuration = 0;
    lImpl.mReceptionTime = 0;
    lImpl.mOperationResult = LxResult();
}

LxResult LxBuffer::AddPart(const LxMultiPartSectionInfo& aInfo)
{
    if (mImpl->mPayloadType != LxPayloadTypeMultiPart)
    {
        return LxResult(LxResult::STATE_ERROR, LxString("Parts belong to multi-part payloads only."));
    }
    // The payload size must be set before parts are added. In a payload of 1000, a part at offset
    // 900 may have 100 bytes but not 101.
    if (uint64_t{aInfo.mOffset} + aInfo.mSize > mImpl->mPayloadSize)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("The part lies outside the payload."));
    }
    LxSdkLib::MultiPartSection& lSection = mImpl->mParts.NextSection();
    lSection.GetPartImage().SetBuffer(this, false);
    LxResult lResult = lSection.Set(mImpl->mData, aInfo);
    // Committed only once Set has accepted the description, so a refused part is not added.
    if (lResult.IsOK())
    {
        mImpl->mParts.CommitSection();
    }
    return lResult;
}
