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

// Histogram, mean and standard deviation of a region of a mono image.
class LXAPPUTILS_EXPORT LxImageAnalysisMono
{
public:
    LxImageAnalysisMono();
    virtual ~LxImageAnalysisMono();
    LxImageAnalysisMono(const LxImageAnalysisMono&) = delete;
    LxImageAnalysisMono& operator=(const LxImageAnalysisMono&) = delete;

    LxResult Process(LxBuffer* aBuffer);
    LxResult GetHistogram(unsigned int* aHistogram, int aSize, int& aBitsPerPixel, unsigned int& aMax);
    void SetROI(int aX, int aY, int aWidth, int aHeight);
    void GetROI(int& aX, int& aY, int& aWidth, int& aHeight) const;
    double GetAvg() const;
    double GetStdDev() const;
    void Reset();
    LxResult Load(LxConfigurationReader* aReader);
    LxResult Save(LxConfigurationWriter* aWriter);

private:
    LxAppUtilsLib::ImageAnalysisMono* mThis;
};
