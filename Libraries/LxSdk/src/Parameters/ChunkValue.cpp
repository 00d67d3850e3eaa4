/*
 * Locates the bytes of a chunk feature in the attached chunk data and turns them into an integer,
 * a float or a text. FindChunkBytesLocked checks that the whole place lies within the chunk; the
 * decoders rely on that and do no check of their own.
 */
#include "Parameters/ChunkValue.h"

#include <cstring>

namespace LxSdkLib
{

namespace
{

// Takes the bytes from the most significant to the least: 0x12, 0x34 give 0x1234 in big-endian
// order and 0x3412 otherwise. More than 8 bytes would push the first ones out.
uint64_t DecodeUnsigned(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    uint64_t lValue = 0;
    for (uint32_t i = 0; i < aPlace.mLength; ++i)
    {
        const uint32_t lIndex = aPlace.mByteOrder == LxGenByteOrderBigEndian ? i : aPlace.mLength - 1 - i;
        lValue = (lValue << 8) | aBytes[lIndex];
    }
    return lValue;
}

} // namespace

const uint8_t* FindChunkBytesLocked(const LxGenParameter::Impl& aImpl)
{
    const LxGenParameterArray::Impl& lArray = *aImpl.mArray;
    if (!aImpl.mChunkPlace || !lArray.mAttached)
    {
        return nullptr;
    }
    const LxGenChunkPlace& lPlace = *aImpl.mChunkPlace;
    for (const AttachedChunk& lChunk : lArray.mChunks)
    {
        if (lChunk.mID == lPlace.mChunkID)
        {
            // The first chunk of the ID decides; one too short for the place
            // leaves the feature without a value.
            const uint64_t lEnd = uint64_t(lPlace.mOffset) + lPlace.mLength;
            // With offset 4 and length 4 a chunk of 8 bytes fits, while one of 7 gives null. The
            // sum is formed in 64 bits, so it cannot wrap round to a small value. The pointer
            // leads into the attached data, not to a copy.
            return lEnd <= lChunk.mSize ? lChunk.mData + lPlace.mOffset : nullptr;
        }
    }
    return nullptr;
}

int64_t DecodeInteger(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    uint64_t lValue = DecodeUnsigned(aBytes, aPlace);
    // Eight bytes fill the result, sign included; shorter values need their sign bit carried
    // upwards.
    if (aPlace.mSigned && aPlace.mLength < 8)
    {
        const uint64_t lSignBit = uint64_t(1) << (aPlace.mLength * 8 - 1);
        if ((lValue & lSignBit) != 0)
        {
            // Sets all bits above the value's own: for the single byte 0xFE the sign bit is 0x80,
            // the mask ~0xFF, and the result -2.
            lValue |= ~((lSignBit << 1) - 1);
        }
    }
    return static_cast<int64_t>(lValue);
}

double DecodeFloat(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    const uint64_t lBits = DecodeUnsigned(aBytes, aPlace);
    if (aPlace.mLength == 4)
    {
        float lValue;
        // Narrowed by value first, so that the copy takes the right four bytes on hosts of either
        // byte order. The bits 0x3FC00000 give 1.5.
        const uint32_t lBits32 = static_cast<uint32_t>(lBits);
        std::memcpy(&lValue, &lBits32, sizeof(lValue));
        return lValue;
    }
    double lValue;
    std::memcpy(&lValue, &lBits, sizeof(lValue));
    return lValue;
}

LxString DecodeText(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    const char* lText = reinterpret_cast<const char*>(aBytes);
    // The search stops at the end of the place, so a text that fills it needs no zero byte. The
    // bytes 'A', 'B', 0, 'C' give "AB".
    const void* lZero = std::memchr(lText, 0, aPlace.mLength);
    const size_t lLength = lZero != nullptr ? static_cast<size_t>(static_cast<const char*>(lZero) - lText)
                                            : aPlace.mLength;
    return LxString(lText, lLength);
}

} // namespace LxSdkLib
