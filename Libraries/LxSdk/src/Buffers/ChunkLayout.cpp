/*
 * Turns the trailers of a chunk payload into a table of IDs, offsets and sizes, and writes such
 * trailers. Parse moves an end mark towards zero, over a trailer and then over the data length it
 * names, and succeeds only if the mark lands exactly on zero.
 */
#include "Buffers/ChunkLayout.h"

#include <algorithm>
#include <cstdio>

namespace LxSdkLib
{

namespace
{

// Assembled byte by byte, so neither the host's byte order nor the alignment of aData matters.
uint32_t ReadBigEndian32(const uint8_t* aData)
{
    return (uint32_t{aData[0]} << 24) | (uint32_t{aData[1]} << 16) | (uint32_t{aData[2]} << 8) |
           uint32_t{aData[3]};
}

void WriteBigEndian32(uint8_t* aData, uint32_t aValue)
{
    aData[0] = static_cast<uint8_t>(aValue >> 24);
    aData[1] = static_cast<uint8_t>(aValue >> 16);
    aData[2] = static_cast<uint8_t>(aValue >> 8);
    aData[3] = static_cast<uint8_t>(aValue);
}

} // namespace

LxResult ChunkLayout::Parse(const uint8_t* aData, uint32_t aSize)
{
    mChunks.clear();
    // Null data counts as an empty payload and succeeds, whatever aSize says.
    if (aData == nullptr)
    {
        return LxResult();
    }
    uint32_t lEnd = aSize;
    while (lEnd > 0)
    {
        if (lEnd < kTrailerSize)
        {
            mChunks.clear();
            char lText[96];
            std::snprintf(lText, sizeof(lText),
                          "Chunk data: %u bytes at the start of the payload belong to no chunk.",
                          static_cast<unsigned>(lEnd));
            return LxResult(LxResult::INVALID_DATA, LxString(lText));
        }
        // With lEnd at 28 the trailer starts at 20; if it gives a length of 8, the chunk's data
        // starts at 12, and 12 is the end mark for the chunk before it.
        const uint32_t lID = ReadBigEndian32(aData + lEnd - kTrailerSize);
        const uint32_t lLength = ReadBigEndian32(aData + lEnd - kTrailerSize + 4);
        lEnd -= kTrailerSize;
        // Must be tested before the subtraction, which would otherwise wrap and put lEnd far
        // beyond the payload.
        if (lLength > lEnd)
        {
            mChunks.clear();
            char lText[128];
            std::snprintf(lText, sizeof(lText),
                          "Chunk data: chunk 0x%X claims %u bytes but only %u bytes precede its trailer.",
                          static_cast<unsigned>(lID), static_cast<unsigned>(lLength),
                          static_cast<unsigned>(lEnd));
            return LxResult(LxResult::INVALID_DATA, LxString(lText));
        }
        lEnd -= lLength;
        mChunks.push_back(Chunk{lID, lEnd, lLength});
    }
    // The walk found the last chunk first, while Get counts from the start of the payload.
    std::reverse(mChunks.begin(), mChunks.end());
    return LxResult();
}

void ChunkLayout::Clear()
{
    mChunks.clear();
}

void ChunkLayout::WriteTrailer(uint8_t* aDestination, uint32_t aID, uint32_t aSize)
{
    WriteBigEndian32(aDestination, aID);
    WriteBigEndian32(aDestination + 4, aSize);
}

} // namespace LxSdkLib
