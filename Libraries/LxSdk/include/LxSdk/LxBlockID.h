#pragma once

#include <cstdint>

// Block IDs number the blocks (frames) of a stream. They run from 1 to 65535
// in 16 bits, or from 1 to 2^64-1 when the stream uses extended IDs; 0 is
// never used, so a counter that wraps goes from its last ID to 1.

// The last block ID before the counter wraps.
constexpr uint64_t LxLastBlockID(bool aExtended)
{
    return aExtended ? UINT64_MAX : 0xFFFFu;
}

// The block ID that follows aBlockID: the next number, or 1 after the last ID.
constexpr uint64_t LxNextBlockID(uint64_t aBlockID, bool aExtended)
{
    return aBlockID == LxLastBlockID(aExtended) ? 1 : aBlockID + 1;
}

// Whether aCurrent is the block ID that follows aPrevious.
constexpr bool LxFollowsBlockID(uint64_t aPrevious, uint64_t aCurrent, bool aExtended)
{
    return aCurrent == LxNextBlockID(aPrevious, aExtended);
}

// How many block IDs were skipped between aPrevious and aCurrent, counting
// forward. 16-bit IDs wrap, so a smaller ID lies beyond a wrap; extended IDs
// do not wrap in a stream's lifetime, so a step back skips none. 0 when
// either ID is 0 (unknown) or does not fit the counter.
constexpr uint64_t LxSkippedBlockIDs(uint64_t aPrevious, uint64_t aCurrent, bool aExtended)
{
    const uint64_t lLast = LxLastBlockID(aExtended);
    if (aPrevious == 0 || aCurrent == 0 || aPrevious > lLast || aCurrent > lLast)
    {
        return 0;
    }
    if (aExtended)
    {
        return aCurrent > aPrevious ? aCurrent - aPrevious - 1 : 0;
    }
    const uint64_t lDistance = (aCurrent + lLast - aPrevious) % lLast;
    return lDistance > 0 ? lDistance - 1 : 0;
}
