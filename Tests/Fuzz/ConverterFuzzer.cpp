// The converter given any source geometry and pixel type (known or not),
// any padding and any destination type: a conversion either succeeds or
// fails with a result code, and never reads or writes outside the images.

#include "FuzzInput.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    LxFuzz::FuzzInput lInput(aData, aSize);
    const uint32_t lWidth = lInput.Take<uint8_t>() + 1u;
    const uint32_t lHeight = lInput.Take<uint8_t>() % 64 + 1u;
    const LxPixelType lSourceType = lInput.Take<uint32_t>();
    const LxPixelType lDestinationType = lInput.Take<uint32_t>();
    const uint16_t lPaddingX = lInput.Take<uint8_t>() % 8;
    const uint8_t lWorkers = lInput.Take<uint8_t>() % 3;
    const bool lReallocate = (lInput.Take<uint8_t>() & 1) != 0;

    LxBuffer lSource;
    if (!lSource.GetImage()->Alloc(lWidth, lHeight, lSourceType, lPaddingX).IsOK())
    {
        return 0;
    }
    // The rest of the input is the pixels, repeated to fill the image.
    const std::vector<uint8_t> lPixels = lInput.Rest();
    uint8_t* lMemory = lSource.GetImage()->GetDataPointer();
    for (uint32_t lByte = 0; !lPixels.empty() && lByte < lSource.GetImage()->GetImageSize(); ++lByte)
    {
        lMemory[lByte] = lPixels[lByte % lPixels.size()];
    }

    LxBuffer lDestination;
    if (!lReallocate && !lDestination.GetImage()->Alloc(lWidth, lHeight, lDestinationType).IsOK())
    {
        return 0;
    }
    if (lReallocate)
    {
        // An empty destination of the wanted type: Convert sizes it.
        (void)lDestination.GetImage()->Alloc(1, 1, lDestinationType);
    }
    // Converters live for the whole run, as in an application: making their
    // workers for every input would cost more than the conversion.
    static LxBufferConverter* const lConverters[] = {new LxBufferConverter(1), new LxBufferConverter(2),
                                                     new LxBufferConverter(4)};
    (void)lConverters[lWorkers]->Convert(&lSource, &lDestination, lReallocate); // failures are expected

    return 0;
}
