// H.264 access units (Annex B byte streams) through the buffer's SPS reader:
// the geometry it reports must be one a decoder can be asked to produce.

#include <LxSdk/LxBuffer.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    if (aSize == 0)
    {
        return 0;
    }
    std::vector<uint8_t> lPayload(aData, aData + aSize);
    LxBuffer lBuffer(LxPayloadTypeH264);
    if (!lBuffer.Attach(lPayload.data(), static_cast<uint32_t>(lPayload.size())).IsOK())
    {
        return 0;
    }
    lBuffer.SetPayloadSize(static_cast<uint32_t>(lPayload.size()));
    const ILxH264AccessUnit* lUnit = lBuffer.GetH264AccessUnit();
    if (lUnit == nullptr || lUnit->GetNALDataSize() != lPayload.size())
    {
        std::abort();
    }
    if (lUnit->HasGeometry())
    {
        // Crops leave a picture, and the coded size stays within H.264's
        // limit of 8192 macroblocks a side.
        constexpr uint64_t kMaxSide = 8192 * 16;
        const uint64_t lCodedWidth = uint64_t{lUnit->GetWidth()} + lUnit->GetCropLeft() + lUnit->GetCropRight();
        const uint64_t lCodedHeight = uint64_t{lUnit->GetHeight()} + lUnit->GetCropTop() + lUnit->GetCropBottom();
        if (lUnit->GetWidth() == 0 || lUnit->GetHeight() == 0 || lCodedWidth > kMaxSide || lCodedHeight > kMaxSide ||
            lCodedWidth != lUnit->GetCodedWidth() || lCodedHeight != lUnit->GetCodedHeight())
        {
            std::abort();
        }
    }
    return 0;
}
