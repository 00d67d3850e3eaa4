// Chunk data as a camera sends it: the GigE Vision layout read backwards from
// the payload's end, through every reader a buffer offers. The first byte
// picks the payload type (chunk data, or an image with chunks).

#include "FuzzInput.h"

#include <LxSdk/LxBuffer.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    LxFuzz::FuzzInput lInput(aData, aSize);
    const bool lImage = (lInput.Take<uint8_t>() & 1) != 0;
    std::vector<uint8_t> lPayload = lInput.Rest();
    if (lPayload.empty())
    {
        return 0;
    }

    LxBuffer lBuffer(lImage ? LxPayloadTypeImage : LxPayloadTypeChunkData);
    if (!lBuffer.Attach(lPayload.data(), static_cast<uint32_t>(lPayload.size())).IsOK())
    {
        return 0;
    }
    lBuffer.SetPayloadSize(static_cast<uint32_t>(lPayload.size()));
    lBuffer.SetChunkLayout(true);

    const uint32_t lCount = lBuffer.GetChunkCount();
    if (!lBuffer.GetChunkLayoutResult().IsOK() && lCount != 0)
    {
        std::abort(); // a layout found wrong must report no chunks
    }
    uint64_t lSum = 0;
    for (uint32_t lIndex = 0; lIndex <= lCount; ++lIndex)
    {
        uint32_t lID = 0;
        const bool lHasID = lBuffer.GetChunkIDByIndex(lIndex, lID).IsOK();
        const uint32_t lSize = lBuffer.GetChunkSizeByIndex(lIndex);
        const uint8_t* lRaw = lBuffer.GetChunkRawDataByIndex(lIndex);
        if (lHasID != (lIndex < lCount) || (lRaw == nullptr) != (lIndex >= lCount))
        {
            std::abort();
        }
        // Every byte a chunk names lies inside the payload: touching each one
        // lets AddressSanitizer say so when it does not.
        for (uint32_t lByte = 0; lRaw != nullptr && lByte < lSize; ++lByte)
        {
            lSum += lRaw[lByte];
        }
        uint32_t lByIDSize = 0;
        if (lHasID && lBuffer.GetChunkRawDataByID(lID, &lByIDSize) == nullptr)
        {
            std::abort();
        }
    }
    return static_cast<int>(lSum & 0);
}
