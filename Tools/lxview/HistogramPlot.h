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

// The plot's size in pixels: --histogram's default, and the range it takes.
constexpr uint32_t kHistogramPlotWidth = 640;
constexpr uint32_t kHistogramPlotHeight = 400;
constexpr uint32_t kHistogramPlotMinWidth = 240;
constexpr uint32_t kHistogramPlotMinHeight = 160;
constexpr uint32_t kHistogramPlotMaxSide = 8192;

// Draws the plot into aImage, which becomes an RGB8 image of aWidth x
// aHeight (within the range above): the bars (bins gathered into the plot's
// columns), both axes with labelled ticks (values along, counts up), the
// dark threshold as a blue and the light threshold as a red line, the mean
// as a dashed green line, all three over the bars and clear of the axes, a
// title line with the mean and standard deviation and a legend. The text is
// DejaVu Sans Mono, anti-aliased, its size following the plot's.
LxResult DrawHistogram(const HistogramPlotData& aData, uint32_t aWidth, uint32_t aHeight, LxImage& aImage);

// The colours of the plot, which tests look for.
namespace HistogramColours
{
constexpr uint8_t kBar[3] = {96, 96, 96};
constexpr uint8_t kDark[3] = {0, 64, 255};
constexpr uint8_t kLight[3] = {224, 0, 0};
constexpr uint8_t kMean[3] = {0, 160, 0};
} // namespace HistogramColours

} // namespace LxView
