#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LxImageAnalysisMono;
class LxRangeFilter;

namespace LxView
{

// What a histogram plot shows. Positions (mean, thresholds) are in bins.
struct HistogramPlotData
{
    std::string mTitle;
    std::vector<unsigned int> mBins;
    // The mean and standard deviation of the values, when they are known;
    // without them the mean is worked out from the bins.
    std::optional<double> mMean;
    std::optional<double> mStdDev;
    std::optional<double> mDark;
    std::optional<double> mLight;
};

// The histogram of the last analysis (with the range filter's thresholds
// when it is on, on the analysis's scale) or, without one, the range
// filter's. False when neither has measured a frame. Any thread.
bool CollectHistogram(LxImageAnalysisMono& aAnalysis, bool aAnalysisOn, LxRangeFilter& aRangeFilter,
                      HistogramPlotData& aData);

// Plot size in pixels.
constexpr uint32_t kHistogramPlotWidth = 640;
constexpr uint32_t kHistogramPlotHeight = 400;

// Draws the plot into aImage, which becomes an RGB8 image of the plot size:
// the bars (bins gathered into the plot's columns), the axes with the
// first, middle and last bin marked, the dark threshold as a blue and the
// light threshold as a red line, the mean as a dashed green line, and a
// title line with the mean and standard deviation.
LxResult DrawHistogram(const HistogramPlotData& aData, LxImage& aImage);

// The colours of the plot, which tests look for.
namespace HistogramColours
{
constexpr uint8_t kBar[3] = {96, 96, 96};
constexpr uint8_t kDark[3] = {0, 64, 255};
constexpr uint8_t kLight[3] = {224, 0, 0};
constexpr uint8_t kMean[3] = {0, 160, 0};
} // namespace HistogramColours

} // namespace LxView
