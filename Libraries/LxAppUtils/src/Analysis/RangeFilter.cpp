#include "Analysis/RangeFilter.h"

#include "Frame/ConfigurationNumber.h"
#include "Frame/LibraryFrame.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxImage.h>

#include <algorithm>
#include <string>

namespace LxAppUtilsLib
{

namespace
{

constexpr const char* kKeyVersion = "histogramversion";
constexpr const char* kKeyEnabled = "histogramenabled";
constexpr const char* kKeyDark = "histogramdarkthreshold";
constexpr const char* kKeyLight = "histogramlightthreshold";
constexpr const char* kVersion = "1.0.0.0";

constexpr uint8_t kDefaultDark = 0;
constexpr uint8_t kDefaultLight = 255;

// Scoped hold of the gate.
class LX_SCOPED_CAPABILITY GateScope
{
public:
    explicit GateScope(QxUtilsLib::Gate& aGate) LX_ACQUIRE(aGate) : mGate(aGate) { mGate.Lock(); }
    ~GateScope() LX_RELEASE() { mGate.Unlock(); }
    GateScope(const GateScope&) = delete;
    GateScope& operator=(const GateScope&) = delete;

private:
    QxUtilsLib::Gate& mGate;
};

// Bytes from one row to the next: the pixels and the padding after them.
size_t RowStride(const LxImage& aImage)
{
    return size_t{aImage.GetPaddingX()} + (size_t{aImage.GetBitsPerPixel()} * aImage.GetWidth()) / 8;
}

} // namespace

RangeFilter::RangeFilter()
    : mLogger(CreateLogger()), mRawHistogram{}, mSmoothedHistogram{}, mTable8(new uint8_t[256]),
      mTable16(new uint16_t[65536]), mTable8Thresholds(kNoTable), mTable16Thresholds(kNoTable),
      mOutput(new LxBuffer(LxPayloadTypeImage)), mConverter(new LxBufferConverter(-1)), mEnabled(false),
      mThresholds(PackThresholds(kDefaultDark, kDefaultLight))
{
    // A failed allocation leaves the image empty, which the next step that uses it reports.
    (void)mOutput->GetImage()->Alloc(64, 64, LxPixelRGB16, 0, 0, 0);
}

RangeFilter::~RangeFilter()
{
    FreeLogger(mLogger);
}

LxBuffer* RangeFilter::Process(LxBuffer* aBuffer)
{
    if (!mEnabled.load())
    {
        return aBuffer;
    }

    const LxImage* lInput = aBuffer->GetImage();
    LxImage* lOutput = mOutput->GetImage();
    const bool lHighRes = LxImage::IsPixelHighRes(lInput->GetPixelType());
    const LxPixelType lTarget = lHighRes ? LxPixelRGB16 : LxPixelRGB8;
    PixelRows lSource{};
    if (lInput->GetPixelType() == lTarget)
    {
        // The conversion would only copy the image: stretch straight from the
        // input into the output instead.
        if (lOutput->GetPixelType() != lTarget || lOutput->GetWidth() != lInput->GetWidth() ||
            lOutput->GetHeight() != lInput->GetHeight())
        {
            if (!lOutput->Alloc(lInput->GetWidth(), lInput->GetHeight(), lTarget, 0, 0, 0).IsOK())
            {
                return aBuffer;
            }
        }
        lSource = PixelRows{lInput->GetDataPointer(), lInput->GetWidth(), lInput->GetHeight(), RowStride(*lInput)};
    }
    else
    {
        if (lOutput->GetPixelType() != lTarget)
        {
            // A failure shows in the conversion that follows.
            // A failed allocation leaves the image empty, which the next step that uses it reports.
            (void)lOutput->Alloc(lInput->GetWidth(), lInput->GetHeight(), lTarget, 0, 0, 0);
        }
        if (!mConverter->Convert(aBuffer, mOutput.get(), true, false).IsOK())
        {
            return aBuffer;
        }
        lSource = PixelRows{lOutput->GetDataPointer(), lOutput->GetWidth(), lOutput->GetHeight(), RowStride(*lOutput)};
    }
    const TargetRows lTargetRows{lOutput->GetDataPointer(), RowStride(*lOutput)};
    // One snapshot of the thresholds serves the whole image.
    const uint16_t lThresholds = mThresholds.load();

    GateScope lGate(mGate);
    std::fill(std::begin(mRawHistogram), std::end(mRawHistogram), 0u);
    std::fill(std::begin(mSmoothedHistogram), std::end(mSmoothedHistogram), 0u);
    Stretch(lHighRes, lSource, lTargetRows, lThresholds);
    SmoothHistogram(mRawHistogram + kGuard, mSmoothedHistogram);
    return mOutput.get();
}

void RangeFilter::Stretch(bool aHighRes, const PixelRows& aSource, const TargetRows& aTarget, uint16_t aThresholds)
{
    if (aHighRes && mTable16Thresholds != aThresholds)
    {
        BuildStretchTable16(DarkOf(aThresholds), LightOf(aThresholds), mTable16.get());
        mTable16Thresholds = aThresholds;
    }
    if (!aHighRes && mTable8Thresholds != aThresholds)
    {
        BuildStretchTable8(DarkOf(aThresholds), LightOf(aThresholds), mTable8.get());
        mTable8Thresholds = aThresholds;
    }

    // The bands run on the counter's threads while this one holds the gate
    // for them, so they take the tables as they stand now.
    const uint8_t* const lTable8 = mTable8.get();
    const uint16_t* const lTable16 = mTable16.get();
    // Every component is read and written once.
    const uint64_t lBytes = 2 * uint64_t{aSource.mWidth} * aSource.mHeight * 3 * (aHighRes ? 2 : 1);
    mCounter.Count(lBytes, aSource.mHeight, kStretchBins, mRawHistogram + kGuard,
                   [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts) {
                       const PixelRows lSource{aSource.mData + aFirstRow * aSource.mStride, aSource.mWidth,
                                               aRowCount, aSource.mStride};
                       const TargetRows lTarget{aTarget.mData + aFirstRow * aTarget.mStride, aTarget.mStride};
                       if (aHighRes)
                       {
                           StretchRGB16(lSource, lTarget, lTable16, aCounts);
                       }
                       else
                       {
                           StretchRGB8(lSource, lTarget, lTable8, aCounts);
                       }
                   });
}

LxResult RangeFilter::GetHistogram(unsigned int* aHistogram, unsigned int& aMax)
{
    GateScope lGate(mGate);
    std::copy(std::begin(mSmoothedHistogram), std::end(mSmoothedHistogram), aHistogram);
    aMax = *std::max_element(std::begin(mSmoothedHistogram), std::end(mSmoothedHistogram));
    return LxResult(LxResult::OK);
}

void RangeFilter::AutoConfigure()
{
    GateScope lGate(mGate);
    uint8_t lDark = 255;
    uint8_t lLight = 0;
    for (uint32_t i = 0; i < kStretchBins; ++i)
    {
        if (mRawHistogram[kGuard + i] != 0)
        {
            lDark = std::min<uint8_t>(lDark, uint8_t(i));
            lLight = std::max<uint8_t>(lLight, uint8_t(i));
        }
    }
    if (lDark == 255 && lLight == 0)
    {
        // Nothing was counted.
        lDark = kDefaultDark;
        lLight = kDefaultLight;
    }
    mThresholds.store(PackThresholds(lDark, lLight));
}

void RangeFilter::Reset()
{
    mEnabled.store(false);
    mThresholds.store(PackThresholds(kDefaultDark, kDefaultLight));
}

void RangeFilter::SetDark(uint8_t aDark)
{
    // Dark stays below light; a value that is not keeps the old dark.
    uint16_t lCurrent = mThresholds.load();
    while (aDark < LightOf(lCurrent) &&
           !mThresholds.compare_exchange_weak(lCurrent, PackThresholds(aDark, LightOf(lCurrent))))
    {
    }
}

void RangeFilter::SetLight(uint8_t aLight)
{
    uint16_t lCurrent = mThresholds.load();
    while (aLight > DarkOf(lCurrent) &&
           !mThresholds.compare_exchange_weak(lCurrent, PackThresholds(DarkOf(lCurrent), aLight)))
    {
    }
}

LxResult RangeFilter::Load(LxConfigurationReader& aReader)
{
    bool lEnabled = false;
    int32_t lDark = kDefaultDark;
    int32_t lLight = kDefaultLight;
    LxString lValue;
    if (aReader.Restore(kKeyEnabled, lValue).IsOK())
    {
        lEnabled = (lValue == "true");
    }
    if (aReader.Restore(kKeyDark, lValue).IsOK())
    {
        lDark = std::clamp(ReadConfigurationNumber(lValue.GetAscii()), 0, 254);
    }
    if (aReader.Restore(kKeyLight, lValue).IsOK())
    {
        lLight = std::clamp(ReadConfigurationNumber(lValue.GetAscii()), 1, 255);
    }
    // Stored thresholds are taken as they are, even when dark is not below
    // light: the table is then a step at light.
    mEnabled.store(lEnabled);
    mThresholds.store(PackThresholds(uint8_t(lDark), uint8_t(lLight)));
    return LxResult(LxResult::OK);
}

LxResult RangeFilter::Save(LxConfigurationWriter& aWriter)
{
    const uint16_t lThresholds = mThresholds.load();
    // The names are constants that Store accepts; Save reports success as it always did.
    (void)aWriter.Store(kVersion, kKeyVersion);
    (void)aWriter.Store(mEnabled.load() ? "true" : "false", kKeyEnabled);
    (void)aWriter.Store(std::to_string(DarkOf(lThresholds)), kKeyDark);
    (void)aWriter.Store(std::to_string(LightOf(lThresholds)), kKeyLight);
    return LxResult(LxResult::OK);
}

} // namespace LxAppUtilsLib
