#pragma once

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

// Grey-level histogram (one bin per level at the input's own depth), mean and
// sample standard deviation of a region of interest. Inputs are converted
// into a 16-bit mono work image, except Mono8 and Mono16, which are read
// where they are (the conversion would not change their grey levels).
//
// Threads: Process is called from one thread at a time (it owns the
// converter and the work buffer); every other method may be called from any
// thread meanwhile. The mutex keeps the histogram and the region consistent:
// Reset and Load free the histogram only under it, so it is never freed while
// Process counts into it or GetHistogram copies it.
class ImageAnalysisMono
{
public:
    ImageAnalysisMono();
    virtual ~ImageAnalysisMono();
    ImageAnalysisMono(const ImageAnalysisMono&) = delete;
    ImageAnalysisMono& operator=(const ImageAnalysisMono&) = delete;

    // aBuffer is not null and carries an image.
    LxResult Process(LxBuffer* aBuffer);
    LxResult GetHistogram(unsigned int* aHistogram, int aSize, int& aBinCount, unsigned int& aMax);
    void SetROI(int aX, int aY, int aWidth, int aHeight);
    void GetROI(int& aX, int& aY, int& aWidth, int& aHeight);
    double GetAvg() const { return mAverage.load(); }
    double GetStdDev() const { return mStdDev.load(); }
    void Reset();
    LxResult Load(LxConfigurationReader& aReader);
    LxResult Save(LxConfigurationWriter& aWriter);

private:
    struct Region
    {
        int32_t mX = 0;
        int32_t mY = 0;
        int32_t mWidth = 0; // 0 or less: the whole image
        int32_t mHeight = 0;
    };

    // Frees the histogram and clears the results and the region.
    void Clear();

    // Owned; may be null.
    QxUtilsLib::Logger* mLogger;
    std::unique_ptr<LxBuffer> mWork;
    std::unique_ptr<LxBufferConverter> mConverter;
    // Guards mHistogram (with its size, the bin count) and mRegion.
    QxUtilsLib::Mutex mMutex;
    // One counter per grey level; empty when there is no histogram.
    std::vector<uint32_t> mHistogram LX_GUARDED_BY(mMutex);
    // The threads that count one image together. Used by Process only.
    BandedHistogram mCounter;
    // Written by Process, read by any thread.
    std::atomic<double> mAverage;
    std::atomic<double> mStdDev;
    Region mRegion LX_GUARDED_BY(mMutex);
};

} // namespace LxAppUtilsLib
