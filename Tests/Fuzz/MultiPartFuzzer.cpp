// A multi-part payload whose part descriptions come from the input: sizes,
// offsets and image geometry that may lie about the payload.

#include "FuzzInput.h"

#include <LxSdk/LxBuffer.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    LxFuzz::FuzzInput lInput(aData, aSize);
    // Gives 0 to 4 parts, so a container without parts is covered too.
    const uint8_t lPartCount = lInput.Take<uint8_t>() % 5;
    std::vector<LxMultiPartSectionInfo> lInfos(lPartCount);
    for (LxMultiPartSectionInfo& lInfo : lInfos)
    {
        lInfo.mDataType = lInput.Take<uint8_t>();
        // Offset and size are taken as 16 bits each, up to 65535, so a part may begin or end far
        // beyond a short payload.
        lInfo.mOffset = lInput.Take<uint16_t>();
        lInfo.mSize = lInput.Take<uint16_t>();
        lInfo.mWidth = lInput.Take<uint16_t>();
        lInfo.mHeight = lInput.Take<uint16_t>();
        lInfo.mPixelType = lInput.Take<uint32_t>();
        lInfo.mOffsetX = lInput.Take<uint8_t>();
        lInfo.mOffsetY = lInput.Take<uint8_t>();
        lInfo.mPaddingX = lInput.Take<uint8_t>();
    }
    std::vector<uint8_t> lPayload = lInput.Rest();
    // The extra byte keeps the payload from being empty, so Attach gets a real pointer and a size
    // of at least 1 even when the part descriptions used up the input.
    lPayload.resize(lPayload.size() + 1);

    LxBuffer lBuffer(LxPayloadTypeMultiPart);
    if (!lBuffer.Attach(lPayload.data(), static_cast<uint32_t>(lPayload.size())).IsOK())
    {
        return 0;
    }
    lBuffer.SetPayloadSize(static_cast<uint32_t>(lPayload.size()));
    for (const LxMultiPartSectionInfo& lInfo : lInfos)
    {
        (void)lBuffer.AddPart(lInfo); // refused descriptions are part of the test
    }

    ILxMultiPartContainer* lParts = lBuffer.GetMultiPartContainer();
    if (lParts == nullptr)
    {
        std::abort();
    }
    uint64_t lSum = 0;
    // The loop asks the container for its count rather than using lPartCount, since refused parts
    // need not be in it.
    for (uint32_t lIndex = 0; lIndex < lParts->GetPartCount(); ++lIndex)
    {
        ILxMultiPartSection* lPart = lParts->GetPart(lIndex);
        const uint8_t* lData = lPart->GetDataPointer();
        for (uint32_t lByte = 0; lData != nullptr && lByte < lPart->GetSize(); ++lByte)
        {
            // Reading each byte the part claims lets AddressSanitizer report a range that leaves
            // the payload.
            lSum += lData[lByte];
        }
        // An image view never reaches past the payload.
        const LxImage* lImage = lPart->GetImage();
        if (lImage != nullptr && lImage->GetDataPointer() != nullptr && lImage->GetImageSize() > 0)
        {
            const uint8_t* lPixels = lImage->GetDataPointer();
            // The first and last bytes are enough to show that both ends of the image lie in
            // readable memory.
            lSum += lPixels[0] + lPixels[lImage->GetImageSize() - 1];
        }
    }
    // The mask makes the result 0 whatever the sum, which is what libFuzzer expects from a target.
    return static_cast<int>(lSum & 0);
}
