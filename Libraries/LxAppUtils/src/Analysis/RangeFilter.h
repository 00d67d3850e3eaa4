#pragma once

#include "Analysis/AnalysisKernels.h"
#include "Frame/RowBands.h"

#include <LxSdk/LxResult.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class LxBuffer;
class LxBufferConverter;
class LxConfigurationReader;
class LxConfigurationWriter;

namespace LxAppUtilsLib
{

// Contrast stretch for display: converts each image to RGB8 or RGB16, counts
// a 256-bin intensity histogram and maps every component through a table
// that stretches the range from the dark to the light threshold over the
// whole output range.
//
// Threads: Process is called from one thread at a time (it owns the
// converter and the output buffer). GetHistogram and AutoConfigure may run on
// other threads meanwhile: the gate serialises them with the counting. The
// setters, getters, Reset, Load and Save may be called from any thread: the
// thresholds and the enabled flag are single atomic values, and a table is
// tagged with the thresholds it was built from, so a change made while
// Process builds a table always reaches the next Process.
class RangeFilter
{
public:
    RangeFilter();
    virtual ~RangeFilter();
    RangeFilter(const RangeFilter&) = delete;
    RangeFilter& operator=(const RangeFilter&) = delete;

    // aBuffer is not null and carries an image. Returns aBuffer itself when
    // the filter is disabled or the conversion failed, else the output buffer.
    LxBuffer* Process(LxBuffer* aBuffer);
    // Copies the 256 smoothed counters into aHistogram (which holds at least
    // 256) and their largest value into aMax.
    LxResult GetHistogram(unsigned int* aHistogram, unsigned int& aMax);
    void AutoConfigure();
    void Reset();

    void SetEnabled(bool aEnabled) { mEnabled.store(aEnabled); }
    bool IsEnabled() const { return mEnabled.load(); }
    void SetDark(uint8_t aDark);
    uint8_t GetDark() const { return DarkOf(mThresholds.load()); }
    void SetLight(uint8_t aLight);
    uint8_t GetLight() const { return LightOf(mThresholds.load()); }
    LxBufferConverter& GetConverter() { return *mConverter; }

    LxResult Load(LxConfigurationReader& aReader);
    LxResult Save(LxConfigurationWriter& aWriter);

private:
    // Dark in the low byte, light in the high byte.
    static uint16_t PackThresholds(uint8_t aDark, uint8_t aLight) { return uint16_t(aDark | (aLight << 8)); }
    static uint8_t DarkOf(uint16_t aThresholds) { return uint8_t(aThresholds & 0xFF); }
    static uint8_t LightOf(uint16_t aThresholds) { return uint8_t(aThresholds >> 8); }
    // No table is ever built from this tag.
    static constexpr int32_t kNoTable = -1;

    // Builds the table that the thresholds need unless it was built from
    // them already, then stretches the rows band by band into mRawHistogram.
    void Stretch(bool aHighRes, const PixelRows& aSource, const TargetRows& aTarget, uint16_t aThresholds)
        LX_REQUIRES(mGate);

    // Owned; may be null.
    QxUtilsLib::Logger* mLogger;
    // Bins 0 to 255 at offset kGuard, between guard counters that stay 0.
    static constexpr uint32_t kGuard = 3;
    uint32_t mRawHistogram[kGuard + kStretchBins + kGuard] LX_GUARDED_BY(mGate);
    uint32_t mSmoothedHistogram[kStretchBins] LX_GUARDED_BY(mGate);
    std::unique_ptr<uint8_t[]> mTable8 LX_GUARDED_BY(mGate);
    std::unique_ptr<uint16_t[]> mTable16 LX_GUARDED_BY(mGate);
    // The thresholds each table was built from, or kNoTable.
    int32_t mTable8Thresholds LX_GUARDED_BY(mGate);
    int32_t mTable16Thresholds LX_GUARDED_BY(mGate);
    std::unique_ptr<LxBuffer> mOutput;
    std::unique_ptr<LxBufferConverter> mConverter;
    // The threads that stretch one image together.
    BandedHistogram mCounter;
    // Guards both histograms and both tables with their tags: held by Process
    // from clearing the histograms to the end of the smoothing, by
    // GetHistogram and by AutoConfigure.
    QxUtilsLib::Gate mGate;
    std::atomic<bool> mEnabled;
    std::atomic<uint16_t> mThresholds;
};

} // namespace LxAppUtilsLib
