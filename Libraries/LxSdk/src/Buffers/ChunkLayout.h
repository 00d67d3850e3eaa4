#pragma once

#include <LxSdk/LxResult.h>

#include <cstdint>
#include <vector>

namespace LxSdkLib
{

// The chunks of a payload in the GigE Vision layout: each chunk's data is
// followed by a trailer of two big-endian 32-bit words, the chunk ID and the
// data length, so the layout is read from the end of the payload backwards.
//
// Parse keeps its table between payloads (clearing it keeps the memory), so
// that a buffer reparses without allocating once it has seen its largest
// chunk count. Used by one thread at a time, like the buffer that owns it.
class ChunkLayout
{
public:
    struct Chunk
    {
        uint32_t mID;
        uint32_t mOffset;
        uint32_t mSize;
    };

    static constexpr uint32_t kTrailerSize = 8;

    // Reads the chunks of aSize bytes at aData. A layout whose lengths do not
    // add up exactly to the payload is rejected as a whole: no chunks remain
    // and INVALID_DATA is returned. Nothing outside the aSize bytes is read.
    LxResult Parse(const uint8_t* aData, uint32_t aSize);
    void Clear();

    // Chunks in payload order: index 0 is the first chunk of the payload.
    uint32_t GetCount() const { return static_cast<uint32_t>(mChunks.size()); }
    const Chunk& Get(uint32_t aIndex) const { return mChunks[aIndex]; }

    // Writes a trailer for a chunk of aID and aSize bytes at aDestination.
    static void WriteTrailer(uint8_t* aDestination, uint32_t aID, uint32_t aSize);

private:
    std::vector<Chunk> mChunks;
};

} // namespace LxSdkLib
