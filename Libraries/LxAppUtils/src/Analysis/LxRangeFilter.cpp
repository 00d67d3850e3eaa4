/*
 * Public face of the contrast stretch: calls go to an inner RangeFilter that lives exactly as long
 * as this object. Null pointers, non-image buffers and too small histograms are stopped here,
 * because the inner methods rely on these checks and do not repeat them. Process has no result
 * code, so its rejections go to the log and the caller gets nullptr.
 */
#include <LxAppUtils/LxRangeFilter.h>

#include "Frame/LibraryFrame.h"
#include "Analysis/RangeFilter.h"

#include <LxSdk/LxBuffer.h>

namespace
{

// Process returns no result: its argument failures are only written to the log.
void LogRejectedBuffer(const QxUtilsLib::LogPlace& aPlace, const char* aMessage)
{
    QxUtilsLib::Logger lLogger(LxAppUtilsLib::kLogCategory, 0);
    QxUtilsLib::Logger::LogAt(&lLogger, QxUtilsLib::PriorityError, aPlace, "%s", aMessage);
}

} // namespace

LxRangeFilter::LxRangeFilter() : mThis(new LxAppUtilsLib::RangeFilter)
{
}

LxRangeFilter::~LxRangeFilter()
{
    delete mThis;
    mThis = nullptr;
}

LxBuffer* LxRangeFilter::Process(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        LogRejectedBuffer(QX_LOG_PLACE(), "Input buffer cannot be NULL.");
        return nullptr;
    }
    if (aBuffer->GetPayloadType() != LxPayloadTypeImage)
    {
        LogRejectedBuffer(QX_LOG_PLACE(), "Input buffer has to be an image.");
        return nullptr;
    }
    // A non-null return is not always a new image: the inner filter gives back aBuffer itself when
    // it is disabled or cannot convert, else its own output buffer, which the next call
    // overwrites.
    return mThis->Process(aBuffer);
}

LxResult LxRangeFilter::GetHistogram(unsigned int* aHistogram, unsigned int aSize, unsigned int& aMax)
{
    if (aHistogram == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Histogram pointer cannot be NULL.");
    }
    // aSize counts elements, not bytes. The inner GetHistogram is not told the size and always
    // copies kStretchBins counters, so this test is what keeps the copy within the caller's array.
    if (aSize < LxAppUtilsLib::kStretchBins)
    {
        return LX_GUARD_FAILURE(LxResult::BUFFER_TOO_SMALL, "Histogram buffer must be 256 bytes or bigger.");
    }
    return mThis->GetHistogram(aHistogram, aMax);
}

void LxRangeFilter::AutoConfigure()
{
    // Works on the histogram of the last stretched image, so it needs an earlier Process with the
    // filter enabled; with nothing counted the thresholds become 0 and 255.
    mThis->AutoConfigure();
}

void LxRangeFilter::Reset()
{
    mThis->Reset();
}

void LxRangeFilter::SetEnabled(bool aEnabled)
{
    mThis->SetEnabled(aEnabled);
}

bool LxRangeFilter::IsEnabled() const
{
    return mThis->IsEnabled();
}

void LxRangeFilter::SetDark(unsigned char aDark)
{
    // A value that is not below the current light threshold is ignored without notice, so a caller
    // moving both thresholds up sets light first.
    mThis->SetDark(aDark);
}

unsigned char LxRangeFilter::GetDark() const
{
    return mThis->GetDark();
}

void LxRangeFilter::SetLight(unsigned char aLight)
{
    mThis->SetLight(aLight);
}

unsigned char LxRangeFilter::GetLight() const
{
    return mThis->GetLight();
}

LxBufferConverter& LxRangeFilter::GetConverter()
{
    return mThis->GetConverter();
}

LxResult LxRangeFilter::Load(LxConfigurationReader* aReader)
{
    if (aReader == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Configuration reader pointer cannot be NULL.");
    }
    return mThis->Load(*aReader);
}

LxResult LxRangeFilter::Save(LxConfigurationWriter* aWriter)
{
    if (aWriter == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Configuration writer pointer cannot be NULL.");
    }
    return mThis->Save(*aWriter);
}
