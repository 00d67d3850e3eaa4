#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>

class LxBuffer;
class LxBufferConverter;
class LxConfigurationReader;
class LxConfigurationWriter;

namespace LxAppUtilsLib
{
class RangeFilter;
}

// Contrast stretch between a dark and a light threshold, with histograms.
class LXAPPUTILS_EXPORT LxRangeFilter
{
public:
    LxRangeFilter();
    virtual ~LxRangeFilter();
    LxRangeFilter(const LxRangeFilter&) = delete;
    LxRangeFilter& operator=(const LxRangeFilter&) = delete;

    LxBuffer* Process(LxBuffer* aBuffer);
    LxResult GetHistogram(unsigned int* aHistogram, unsigned int aSize, unsigned int& aMax);
    void AutoConfigure();
    void Reset();
    void SetEnabled(bool aEnabled);
    bool IsEnabled() const;
    void SetDark(unsigned char aDark);
    unsigned char GetDark() const;
    void SetLight(unsigned char aLight);
    unsigned char GetLight() const;
    LxBufferConverter& GetConverter();
    LxResult Load(LxConfigurationReader* aReader);
    LxResult Save(LxConfigurationWriter* aWriter);

private:
    LxAppUtilsLib::RangeFilter* mThis;
};
