#include "HistogramPlot.h"

#include "Canvas.h"

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace LxView
{

namespace
{

// Room around the plot area for the title and the axis labels.
constexpr int kLeft = 56;
constexpr int kRight = 16;
constexpr int kTop = 40;
constexpr int kBottom = 36;
constexpr int kTick = 4;
// The analysis's histogram has up to 65536 bins.
constexpr int kMaxBins = 65536;
constexpr int kRangeFilterBins = 256;

constexpr Colour kBackground{255, 255, 255};
constexpr Colour kInk{0, 0, 0};

constexpr Colour ColourOf(const uint8_t (&aRgb)[3])
{
    return Colour{aRgb[0], aRgb[1], aRgb[2]};
}

std::string Format(const char* aFormat, double aValue)
{
    char lText[64];
    std::snprintf(lText, sizeof(lText), aFormat, aValue);
    return lText;
}

// Mean and standard deviation of the bin indices, weighted by their counts.
void MomentsOf(const std::vector<unsigned int>& aBins, double& aMean, double& aStdDev)
{
    double lCount = 0.0;
    double lSum = 0.0;
    double lSquares = 0.0;
    for (size_t lBin = 0; lBin < aBins.size(); ++lBin)
    {
        lCount += aBins[lBin];
        lSum += double(aBins[lBin]) * double(lBin);
        lSquares += double(aBins[lBin]) * double(lBin) * double(lBin);
    }
    aMean = lCount > 0.0 ? lSum / lCount : 0.0;
    aStdDev = lCount > 1.0 ? std::sqrt(std::max(0.0, (lSquares - lSum * lSum / lCount) / (lCount - 1.0))) : 0.0;
}

} // namespace

bool CollectHistogram(LxImageAnalysisMono& aAnalysis, bool aAnalysisOn, LxRangeFilter& aRangeFilter,
                      HistogramPlotData& aData)
{
    if (aAnalysisOn)
    {
        std::vector<unsigned int> lBins(kMaxBins);
        int lCount = 0;
        unsigned int lMax = 0;
        if (aAnalysis.GetHistogram(lBins.data(), kMaxBins, lCount, lMax).IsOK() && lCount > 0)
        {
            lBins.resize(size_t(lCount));
            aData.mTitle = "analysis, " + std::to_string(lCount) + " bins";
            aData.mBins = std::move(lBins);
            aData.mMean = aAnalysis.GetAvg();
            aData.mStdDev = aAnalysis.GetStdDev();
            if (aRangeFilter.IsEnabled())
            {
                // The thresholds are on the 8-bit scale.
                const double lScale = double(lCount) / kRangeFilterBins;
                aData.mDark = aRangeFilter.GetDark() * lScale;
                aData.mLight = aRangeFilter.GetLight() * lScale;
            }
            return true;
        }
    }
    std::vector<unsigned int> lBins(kRangeFilterBins);
    unsigned int lMax = 0;
    if (!aRangeFilter.IsEnabled() || !aRangeFilter.GetHistogram(lBins.data(), kRangeFilterBins, lMax).IsOK() ||
        lMax == 0)
    {
        return false;
    }
    aData.mTitle = "range filter, 256 bins";
    aData.mBins = std::move(lBins);
    aData.mDark = aRangeFilter.GetDark();
    aData.mLight = aRangeFilter.GetLight();
    return true;
}

LxResult DrawHistogram(const HistogramPlotData& aData, LxImage& aImage)
{
    if (aData.mBins.empty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("A histogram plot needs at least one bin"));
    }
    const LxResult lAlloc = aImage.Alloc(kHistogramPlotWidth, kHistogramPlotHeight, LxPixelRGB8);
    if (!lAlloc.IsOK())
    {
        return lAlloc;
    }
    Canvas lCanvas(aImage);
    lCanvas.Fill(kBackground);
    const int lPlotWidth = lCanvas.GetWidth() - kLeft - kRight;
    const int lPlotHeight = lCanvas.GetHeight() - kTop - kBottom;
    const int lBaseline = kTop + lPlotHeight;
    const double lBinCount = double(aData.mBins.size());

    // More bins than columns are gathered into bars of a power of two bins
    // each, so that every bar stands for as many values as the next; each bar
    // then spans one or more columns.
    size_t lGroup = 1;
    while (aData.mBins.size() / lGroup > size_t(lPlotWidth))
    {
        lGroup *= 2;
    }
    std::vector<double> lBars((aData.mBins.size() + lGroup - 1) / lGroup, 0.0);
    for (size_t lBin = 0; lBin < aData.mBins.size(); ++lBin)
    {
        lBars[lBin / lGroup] += aData.mBins[lBin];
    }
    const double lTallest = *std::max_element(lBars.begin(), lBars.end());
    const double lBarWidth = double(lPlotWidth) / double(lBars.size());
    for (size_t lBar = 0; lBar < lBars.size() && lTallest > 0.0; ++lBar)
    {
        const int lX0 = int(std::lround(double(lBar) * lBarWidth));
        const int lX1 = std::max(lX0 + 1, int(std::lround(double(lBar + 1) * lBarWidth)));
        const int lHeight = int(std::lround(lBars[lBar] / lTallest * lPlotHeight));
        lCanvas.FillRect(kLeft + lX0, lBaseline - lHeight, lX1 - lX0, lHeight, ColourOf(HistogramColours::kBar));
    }

    // The x position of a place on the bin scale (the middle of a bin).
    const auto lXOf = [&](double aBin) {
        return kLeft + int(std::lround((aBin + 0.5) * lPlotWidth / lBinCount - 0.5));
    };
    lCanvas.VerticalLine(kLeft - 1, kTop, lBaseline, kInk);
    lCanvas.HorizontalLine(kLeft - 1, kLeft + lPlotWidth, lBaseline, kInk);
    for (const double lBin : {0.0, std::floor((lBinCount - 1) / 2), lBinCount - 1})
    {
        const int lX = lXOf(lBin);
        lCanvas.VerticalLine(lX, lBaseline, lBaseline + kTick, kInk);
        const std::string lLabel = Format("%.0f", lBin);
        lCanvas.Text(lX - Canvas::TextWidth(lLabel) / 2, lBaseline + kTick + 3, lLabel, kInk);
    }
    const std::string lTop = Format("%.0f", lTallest);
    lCanvas.HorizontalLine(kLeft - 1 - kTick, kLeft - 1, kTop, kInk);
    lCanvas.Text(kLeft - kTick - 4 - Canvas::TextWidth(lTop), kTop - 3, lTop, kInk);
    lCanvas.Text(kLeft, lBaseline + kTick + 5 + Canvas::TextHeight(), "VALUE", kInk);

    double lMean = 0.0;
    double lStdDev = 0.0;
    MomentsOf(aData.mBins, lMean, lStdDev);
    lMean = aData.mMean.value_or(lMean);
    lStdDev = aData.mStdDev.value_or(lStdDev);
    if (aData.mDark)
    {
        lCanvas.FillRect(lXOf(*aData.mDark), kTop, 2, lPlotHeight, ColourOf(HistogramColours::kDark));
    }
    if (aData.mLight)
    {
        lCanvas.FillRect(lXOf(*aData.mLight) - 1, kTop, 2, lPlotHeight, ColourOf(HistogramColours::kLight));
    }
    lCanvas.DashedVerticalLine(lXOf(lMean), kTop, lBaseline - 1, 4, ColourOf(HistogramColours::kMean));

    std::string lTitle = aData.mTitle + "   MEAN " + Format("%.2f", lMean) + "  SD " + Format("%.2f", lStdDev);
    lCanvas.Text(kLeft, 8, lTitle, kInk, 1);
    int lLegendX = kLeft;
    const int lLegendY = 8 + Canvas::TextHeight() + 6;
    const auto lLegend = [&](const std::string& aText, Colour aColour) {
        lCanvas.FillRect(lLegendX, lLegendY, 10, Canvas::TextHeight(), aColour);
        lCanvas.Text(lLegendX + 14, lLegendY, aText, kInk);
        lLegendX += 14 + Canvas::TextWidth(aText) + 16;
    };
    lLegend("MEAN", ColourOf(HistogramColours::kMean));
    if (aData.mDark)
    {
        lLegend("DARK " + Format("%.0f", *aData.mDark), ColourOf(HistogramColours::kDark));
    }
    if (aData.mLight)
    {
        lLegend("LIGHT " + Format("%.0f", *aData.mLight), ColourOf(HistogramColours::kLight));
    }
    return LxResult();
}

} // namespace LxView
