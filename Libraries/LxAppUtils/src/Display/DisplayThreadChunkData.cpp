// The chunk-data stage of the display thread: binding a buffer's chunks to
// the chunk features, building the image that chunk data describes, and the
// overlay text of the chunk features that change.

#include "Display/DisplayThread.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPayloadType.h>

#include <limits>

namespace LxAppUtilsLib
{
namespace
{

// The chunk feature that pairs with "ChunkOffsetX" for the vertical offset of
// a chunk-data image: the standard feature name, which the virtual camera
// offers too.
const char* const kVerticalOffsetFeature = "ChunkOffsetY";

} // namespace

void DisplayThread::CacheChunkParameters()
{
    mChunkWidth = nullptr;
    mChunkHeight = nullptr;
    mChunkPixelFormat = nullptr;
    mChunkStride = nullptr;
    mChunkOffsetX = nullptr;
    mChunkOffsetY = nullptr;
    mChunkTimestamp = nullptr;
    if (OwnParameters() == nullptr)
    {
        return;
    }
    mChunkWidth = OwnParameters()->GetInteger("ChunkWidth");
    mChunkHeight = OwnParameters()->GetInteger("ChunkHeight");
    mChunkPixelFormat = OwnParameters()->GetEnum("ChunkPixelFormat");
    mChunkStride = OwnParameters()->GetInteger("ChunkStride");
    mChunkOffsetX = OwnParameters()->GetInteger("ChunkOffsetX");
    mChunkOffsetY = OwnParameters()->GetInteger(kVerticalOffsetFeature);
    mChunkTimestamp = OwnParameters()->GetInteger("ChunkTimestamp");
}

bool DisplayThread::AttachChunkData(LxBuffer* aBuffer, LxBuffer*& aLatest)
{
    if (!mParameters->AttachDataChunks(aBuffer->GetDataPointer(), aBuffer->GetPayloadSize()).IsOK())
    {
        return false;
    }
    mChunkAttachedBuffer = aBuffer;
    ProcessChunkDataImage(aBuffer, aLatest);
    return true;
}

void DisplayThread::DetachChunkData()
{
    // Detaching what was attached cannot fail.
    (void)mParameters->DetachDataChunks();
    mChunkAttachedBuffer = nullptr;
}

void DisplayThread::ProcessChunkDataImage(LxBuffer* aBuffer, LxBuffer*& aLatest)
{
    if (aBuffer->GetPayloadType() != LxPayloadTypeChunkData || mParameters == nullptr ||
        mChunkWidth == nullptr || mChunkHeight == nullptr || mChunkPixelFormat == nullptr)
    {
        return;
    }
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    int64_t lPixelFormat = 0;
    // On failure the value keeps its default, which the checks that follow treat as absent.
    (void)mChunkWidth->GetValue(lWidth);
    (void)mChunkHeight->GetValue(lHeight);
    (void)mChunkPixelFormat->GetValue(lPixelFormat);
    if (lWidth < 1 || lHeight < 1 || lPixelFormat == 0 || lWidth > std::numeric_limits<uint32_t>::max() ||
        lHeight > std::numeric_limits<uint32_t>::max())
    {
        return;
    }
    const auto lPixelType = static_cast<LxPixelType>(lPixelFormat);

    // The line padding is what the stride adds to the bytes of a line's
    // pixels (rounded up to whole bytes, as the image lays its lines out), so
    // that every line starts one stride after the one before.
    const uint64_t lLineSize =
        (static_cast<uint64_t>(LxImage::GetPixelSize(lPixelType)) * static_cast<uint64_t>(lWidth) + 7) / 8;
    uint16_t lLinePadding = 0;
    if (mChunkStride != nullptr)
    {
        int64_t lStride = 0;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)mChunkStride->GetValue(lStride);
        if (lLineSize != 0 && lStride > static_cast<int64_t>(lLineSize))
        {
            const int64_t lPadding = lStride - static_cast<int64_t>(lLineSize);
            if (lPadding > std::numeric_limits<uint16_t>::max())
            {
                return;
            }
            lLinePadding = static_cast<uint16_t>(lPadding);
        }
    }

    // The geometry comes from the device's chunks; an image that would reach
    // past the payload is not built, so that nobody reads outside the buffer.
    // Divided rather than multiplied: the sides may be as large as the
    // features allow, and their product would wrap.
    if (lLineSize + lLinePadding > aBuffer->GetPayloadSize() / static_cast<uint64_t>(lHeight))
    {
        return;
    }

    LxImage* lImage = mChunkDataImage->GetImage();
    if (!lImage
             ->Attach(aBuffer->GetDataPointer(), static_cast<uint32_t>(lWidth),
                      static_cast<uint32_t>(lHeight), lPixelType, lLinePadding, 0, 0)
             .IsOK())
    {
        return;
    }
    if (mChunkOffsetX != nullptr && mChunkOffsetY != nullptr)
    {
        int64_t lOffsetX = 0;
        int64_t lOffsetY = 0;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)mChunkOffsetX->GetValue(lOffsetX);
        (void)mChunkOffsetY->GetValue(lOffsetY);
        lImage->SetOffsetX(static_cast<uint32_t>(lOffsetX));
        lImage->SetOffsetY(static_cast<uint32_t>(lOffsetY));
    }
    if (mChunkTimestamp != nullptr)
    {
        int64_t lTimestamp = 0;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)mChunkTimestamp->GetValue(lTimestamp);
        // Setting a buffer attribute cannot fail for a buffer that exists.
        (void)mChunkDataImage->SetTimestamp(static_cast<uint64_t>(lTimestamp));
    }
    SetLatest(aLatest, mChunkDataImage);
}

void DisplayThread::RegisterInvalidators()
{
    if (OwnParameters() == nullptr)
    {
        return;
    }
    const uint32_t lCount = OwnParameters()->GetCount();
    for (uint32_t lIndex = 0; lIndex < lCount; lIndex++)
    {
        LxGenParameter* lParameter = OwnParameters()->Get(lIndex);
        if (lParameter == nullptr)
        {
            continue;
        }
        LxString lCategory;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lParameter->GetCategory(lCategory);
        const std::string& lText = lCategory.GetString();
        if (lText.rfind("Root\\ChunkDataControl", 0) != 0 && lText != "Root\\ChunkData")
        {
            continue;
        }
        // Fails only for a null sink or one (un)registered already, which this one is not.
        (void)lParameter->RegisterEventSink(static_cast<LxGenEventSink*>(this));
        mMonitoredParameters.push_back(lParameter);
        LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "Display thread, monitoring parameter %s",
               lParameter->GetName().GetAscii());
    }
}

void DisplayThread::UnregisterInvalidators()
{
    for (LxGenParameter* lParameter : mMonitoredParameters)
    {
        // Fails only for a null sink or one (un)registered already, which this one is not.
        (void)lParameter->UnregisterEventSink(static_cast<LxGenEventSink*>(this));
    }
    mMonitoredParameters.clear();
}

void DisplayThread::OnParameterChanged(LxGenParameter* aParameter)
{
    // Only the display thread's own attach describes the frame being
    // processed; an application that touches a feature must not change it.
    if (GetThreadID() != GetCurrentThreadID() || !aParameter->IsReadable() ||
        !mDisplayChunkData.load(std::memory_order_relaxed))
    {
        return;
    }
    LxString lName;
    // On failure the value keeps its default, which the checks that follow treat as absent.
    (void)aParameter->GetDisplayName(lName);
    const LxString lValue = aParameter->ToString();
    QxUtilsLib::LockScope lLock(mMutex);
    mOverlayText.append(lName.GetString()).append(": ").append(lValue.GetString()).append("\r\n");
}

} // namespace LxAppUtilsLib
