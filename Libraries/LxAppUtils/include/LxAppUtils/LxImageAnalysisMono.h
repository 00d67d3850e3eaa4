#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>

class LxBuffer;
class LxConfigurationReader;
class LxConfigurationWriter;

namespace LxAppUtilsLib
{
class ImageAnalysisMono;
}

// Histogram, mean and sample standard deviation of the grey levels of a
// region of interest. Every pixel type that the SDK's buffer converter turns
// into 16-bit mono can be measured (colour images by their luma); the
// histogram has one bin per grey level at the input's own depth (256 for 8
// bits per component, 4096 for 12, 65536 for 16).
//
// Threads: Process is called from one thread at a time; every other method
// may be called from any thread while it runs.
class LXAPPUTILS_EXPORT LxImageAnalysisMono
{
public:
    LxImageAnalysisMono();
    virtual ~LxImageAnalysisMono();
    LxImageAnalysisMono(const LxImageAnalysisMono&) = delete;
    LxImageAnalysisMono& operator=(const LxImageAnalysisMono&) = delete;

    // Analyses the region of interest of aBuffer's image. INVALID_PARAMETER
    // for a null buffer, one without an image, or a region that does not lie
    // inside the image; NOT_SUPPORTED when the image cannot be converted to
    // mono. On failure the previous results stay. One thread at a time.
    LxResult Process(LxBuffer* aBuffer);
    // Copies the histogram of the last analysis (aSize entries available)
    // into aHistogram, its number of bins into aBinCount and its largest
    // counter, at least 1, into aMax. NO_DATA when there is none yet,
    // BUFFER_TOO_SMALL when aSize is below the bin count, INVALID_PARAMETER
    // for a null pointer. Any thread.
    LxResult GetHistogram(unsigned int* aHistogram, int aSize, int& aBinCount, unsigned int& aMax);
    // The region for the next Process, unchecked; a width or height of 0 or
    // less means the whole image. Any thread.
    void SetROI(int aX, int aY, int aWidth, int aHeight);
    void GetROI(int& aX, int& aY, int& aWidth, int& aHeight) const;
    // Results of the last analysis; 0.0 before the first and while one runs.
    // Any thread.
    double GetAvg() const;
    double GetStdDev() const;
    // Discards the histogram and the results and sets the region to the whole
    // image. Any thread.
    void Reset();
    // Does what Reset does, then restores the region from
    // "imageanalysismonoroix", "imageanalysismonoroiy",
    // "imageanalysismonowidth" and "imageanalysismonoheight" (a missing key
    // leaves 0). INVALID_PARAMETER for a null reader, otherwise OK. Any thread.
    LxResult Load(LxConfigurationReader* aReader);
    // Stores "imageanalysismonoversion" and the four region keys.
    // INVALID_PARAMETER for a null writer, otherwise OK. Any thread.
    LxResult Save(LxConfigurationWriter* aWriter);

private:
    LxAppUtilsLib::ImageAnalysisMono* mThis;
};
