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

// Contrast stretch for display. Each image is converted to RGB8 (RGB16 for
// inputs of more than 8 bits per component), a 256-bin intensity histogram is
// counted, and every component is mapped through a table that stretches the
// range from the dark to the light threshold over the whole output range.
//
// Threads: Process is called from one thread at a time. GetHistogram and
// AutoConfigure may be called from other threads while it runs; so may the
// setters, getters, Reset, Load and Save, and a threshold change always
// reaches the next Process.
class LXAPPUTILS_EXPORT LxRangeFilter
{
public:
    // Disabled, dark 0, light 255, empty histogram.
    LxRangeFilter();
    virtual ~LxRangeFilter();
    LxRangeFilter(const LxRangeFilter&) = delete;
    LxRangeFilter& operator=(const LxRangeFilter&) = delete;

    // Stretches the image of aBuffer. Returns aBuffer itself when the filter
    // is disabled or the image cannot be converted (the histogram then stays
    // that of the previous image), the filter's own output buffer otherwise
    // (valid until the next Process or the filter's end), and null for a null
    // buffer or one that carries no image (logged). One thread at a time.
    LxBuffer* Process(LxBuffer* aBuffer);
    // Copies the 256 smoothed histogram bins of the last stretched image into
    // aHistogram (aSize entries; never more than 256 are written) and their
    // largest value into aMax. INVALID_PARAMETER for a null pointer,
    // BUFFER_TOO_SMALL when aSize is below 256. Any thread.
    LxResult GetHistogram(unsigned int* aHistogram, unsigned int aSize, unsigned int& aMax);
    // Sets dark and light to the lowest and highest non-empty bin of the last
    // stretched image (0 and 255 when there is none). Any thread.
    void AutoConfigure();
    // Disabled, dark 0, light 255; the histogram stays. Any thread.
    void Reset();
    // Any thread.
    void SetEnabled(bool aEnabled);
    bool IsEnabled() const;
    // Takes aDark only when it is below the light threshold. Any thread.
    void SetDark(unsigned char aDark);
    unsigned char GetDark() const;
    // Takes aLight only when it is above the dark threshold. Any thread.
    void SetLight(unsigned char aLight);
    unsigned char GetLight() const;
    // The filter's converter, for its conversion options. Set them from the
    // thread that calls Process.
    LxBufferConverter& GetConverter();
    // Restores "histogramenabled", "histogramdarkthreshold" (clamped to 0 to
    // 254) and "histogramlightthreshold" (clamped to 1 to 255); a missing key
    // keeps the default of the constructor. INVALID_PARAMETER for a null
    // reader, otherwise OK. Any thread.
    LxResult Load(LxConfigurationReader* aReader);
    // Stores "histogramversion", "histogramenabled", "histogramdarkthreshold"
    // and "histogramlightthreshold". INVALID_PARAMETER for a null writer,
    // otherwise OK. Any thread.
    LxResult Save(LxConfigurationWriter* aWriter);

private:
    LxAppUtilsLib::RangeFilter* mThis;
};
