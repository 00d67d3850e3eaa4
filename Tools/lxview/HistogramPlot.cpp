/*
 * Turns histogram counts into a labelled bar chart in an RGB8 image. CollectHistogram fills a
 * HistogramPlotData from one of two sources; DrawHistogram lays that out, paints it with cairo off
 * screen and copies the pixels out. Layout has to precede painting, because the margins depend on
 * measured text: the font comes first, then the count labels for the left margin, then the wrapped
 * header for the top, and the plot area is what remains. The order of painting is also the
 * stacking order, since later rectangles overwrite earlier ones. The output image is allocated
 * only once the drawing has succeeded.
 */
#include "HistogramPlot.h"

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace LxView
{

namespace
{

// The analysis's histogram has up to 65536 bins.
constexpr int kMaxBins = 65536;
// Also the span of the range filter's thresholds, so CollectHistogram divides by it to bring them
// onto a finer scale.
constexpr int kRangeFilterBins = 256;

// The text's size in pixels: the smallest, and a fraction of the plot's height.
constexpr double kMinTextSize = 11.0;
constexpr double kTextPerHeight = 1.0 / 30.0;
constexpr const char* kFontFamily = "DejaVu Sans Mono";

// Components run from 0 to 1, as cairo takes them.
struct Rgb
{
    double mRed;
    double mGreen;
    double mBlue;
};

constexpr Rgb RgbOf(const uint8_t (&aRgb)[3])
{
    return Rgb{aRgb[0] / 255.0, aRgb[1] / 255.0, aRgb[2] / 255.0};
}

constexpr Rgb kBackground{1.0, 1.0, 1.0};
constexpr Rgb kInk{0.0, 0.0, 0.0};
constexpr Rgb kGrid{0.88, 0.88, 0.88};

// aFormat must hold exactly one conversion for a double. Longer results are cut to 63 characters.
std::string Format(const char* aFormat, double aValue)
{
    char lText[64];
    std::snprintf(lText, sizeof(lText), aFormat, aValue);
    return lText;
}

// A count as a short label: 950, 12k, 3.5M.
std::string CountLabel(double aCount)
{
    if (aCount >= 1e6)
    {
        // Whole millions drop the decimal: 2000000 gives "2M", 2500000 gives "2.5M". One decimal
        // is enough for the count ticks: with at most five steps, an axis that reaches a million
        // has steps of 200000 or more.
        return Format(std::fmod(aCount, 1e6) == 0.0 ? "%.0fM" : "%.1fM", aCount / 1e6);
    }
    if (aCount >= 1e4)
    {
        return Format(std::fmod(aCount, 1e3) == 0.0 ? "%.0fk" : "%.1fk", aCount / 1e3);
    }
    return Format("%.0f", aCount);
}

// A round step (1, 2 or 5 times a power of ten, at least aMinimum) that
// divides aRange into at most aMaxSteps steps.
double TickStep(double aRange, int aMaxSteps, double aMinimum)
{
    // aMinimum must be above zero: it keeps lRaw positive when aRange is 0 (a single bin), where
    // log10 would give minus infinity. A step count of zero is raised to one to avoid dividing by
    // it.
    const double lRaw = std::max(aRange / std::max(aMaxSteps, 1), aMinimum);
    const double lPower = std::pow(10.0, std::floor(std::log10(lRaw)));
    // For a range of 950 in 5 steps, lRaw is 190 and lPower 100; 100 is too small, so the step is
    // 200.
    for (const double lFactor : {1.0, 2.0, 5.0, 10.0})
    {
        if (lFactor * lPower >= lRaw)
        {
            return lFactor * lPower;
        }
    }
    // Reached only when rounding leaves ten times lPower just below lRaw.
    return 10.0 * lPower;
}

// Mean and standard deviation of the bin indices, weighted by their counts.
void MomentsOf(const std::vector<unsigned int>& aBins, double& aMean, double& aStdDev)
{
    // Doubles, because the sums of squares would soon overflow the bins' integer type.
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
    // The sample deviation, with n - 1 below the line, hence 0 for fewer than two samples. Bins
    // {1, 0, 1} give a sum of 2 and squares of 4, so (4 - 2) / 1 and a deviation of 1.41. The
    // inner max catches a tiny negative variance from rounding, whose root would be NaN.
    aStdDev = lCount > 1.0 ? std::sqrt(std::max(0.0, (lSquares - lSum * lSum / lCount) / (lCount - 1.0))) : 0.0;
}

// Drawing on a cairo context: rectangles on whole pixels (in their exact
// colours, which tests look for) and anti-aliased text.
class Painter
{
public:
    // The context is borrowed, not owned, and must outlive the painter.
    explicit Painter(cairo_t* aContext) : mContext(aContext) {}

    void Rect(double aX, double aY, double aWidth, double aHeight, Rgb aColour)
    {
        // Set on every call, because Text changes it. Position and size are rounded separately, so
        // a caller whose rectangles must meet has to round the edges itself first, as the bars do.
        cairo_set_antialias(mContext, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(mContext, aColour.mRed, aColour.mGreen, aColour.mBlue);
        cairo_rectangle(mContext, std::round(aX), std::round(aY), std::round(aWidth), std::round(aHeight));
        cairo_fill(mContext);
    }

    // Measures with the font now set on the context, so the font must be selected before the first
    // call. The advance is used rather than the inked width, so blanks at the ends count too.
    double TextWidth(const std::string& aText)
    {
        cairo_text_extents_t lExtents;
        cairo_text_extents(mContext, aText.c_str(), &lExtents);
        return lExtents.x_advance;
    }

    // aText with its baseline's left end at aX, aY, turned a quarter to the
    // left when aUpright.
    void Text(double aX, double aY, const std::string& aText, bool aUpright = false)
    {
        cairo_set_antialias(mContext, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_source_rgb(mContext, kInk.mRed, kInk.mGreen, kInk.mBlue);
        cairo_save(mContext);
        // The move comes before the rotation, so aX and aY remain plain image coordinates. The
        // save and restore around them keep the rotation from turning whatever is drawn next.
        cairo_move_to(mContext, aX, aY);
        if (aUpright)
        {
            cairo_rotate(mContext, -M_PI / 2);
        }
        cairo_show_text(mContext, aText.c_str());
        cairo_restore(mContext);
    }

private:
    cairo_t* mContext;
};

} // namespace

// Prefers the analysis and falls back to the range filter when the analysis is off, fails or
// reports no bins. aData is written only on success, and optional members without a value here
// keep what they held, so pass a fresh one.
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
                // With 1024 bins lScale is 4, so a dark threshold of 16 lands on bin 64.
                aData.mDark = aRangeFilter.GetDark() * lScale;
                aData.mLight = aRangeFilter.GetLight() * lScale;
            }
            return true;
        }
    }
    std::vector<unsigned int> lBins(kRangeFilterBins);
    unsigned int lMax = 0;
    // The order matters: the histogram is fetched only from an enabled filter, and lMax means
    // something only after that call. A largest count of 0 means that nothing has been counted
    // yet.
    if (!aRangeFilter.IsEnabled() || !aRangeFilter.GetHistogram(lBins.data(), kRangeFilterBins, lMax).IsOK() ||
        lMax == 0)
    {
        return false;
    }
    aData.mTitle = "range filter, 256 bins";
    aData.mBins = std::move(lBins);
    // One bin per threshold step, so no scaling is needed. The mean and deviation stay unset,
    // which makes DrawHistogram work them out from the bins.
    aData.mDark = aRangeFilter.GetDark();
    aData.mLight = aRangeFilter.GetLight();
    return true;
}

LxResult DrawHistogram(const HistogramPlotData& aData, uint32_t aWidth, uint32_t aHeight, LxImage& aImage)
{
    // Later steps dereference the largest bar and divide by the number of bins, so neither can do
    // without a bin.
    if (aData.mBins.empty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("A histogram plot needs at least one bin"));
    }
    if (aWidth < kHistogramPlotMinWidth || aHeight < kHistogramPlotMinHeight || aWidth > kHistogramPlotMaxSide ||
        aHeight > kHistogramPlotMaxSide)
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString(("A histogram plot is " + std::to_string(kHistogramPlotMinWidth) + "x" +
                                  std::to_string(kHistogramPlotMinHeight) + " to " +
                                  std::to_string(kHistogramPlotMaxSide) + "x" + std::to_string(kHistogramPlotMaxSide) +
                                  " pixels")
                                     .c_str()));
    }
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> lSurface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(aWidth), int(aHeight)), cairo_surface_destroy);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> lContext(cairo_create(lSurface.get()), cairo_destroy);
    cairo_t* const lCairo = lContext.get();
    // cairo_create returns a context in an error state rather than null, also when the surface
    // failed, so this one check covers both creations.
    if (cairo_status(lCairo) != CAIRO_STATUS_SUCCESS)
    {
        return LxResult(LxResult::OUT_OF_MEMORY, LxString("Cannot draw the histogram plot: out of memory"));
    }
    Painter lPaint(lCairo);
    const double lText = std::max(kMinTextSize, std::round(aHeight * kTextPerHeight));
    cairo_select_font_face(lCairo, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(lCairo, lText);
    const double lLine = std::round(lText * 1.4);
    const double lTick = std::round(lText * 0.4);

    // More bins than columns are gathered into bars of a power of two bins
    // each, so that every bar stands for as many values as the next.
    const double lBinCount = double(aData.mBins.size());
    size_t lGroup = 1;
    // 65536 bins at a width of 640 end with groups of 128, which makes 512 bars; groups of 64
    // would still make 1024.
    while (aData.mBins.size() / lGroup > aWidth)
    {
        lGroup *= 2;
    }
    // Rounded up so that a partial group at the end gets a bar of its own: 1001 bins in groups of
    // 8 need 126.
    std::vector<double> lBars((aData.mBins.size() + lGroup - 1) / lGroup, 0.0);
    for (size_t lBin = 0; lBin < aData.mBins.size(); ++lBin)
    {
        lBars[lBin / lGroup] += aData.mBins[lBin];
    }
    // At least 1, so that bins that are all zero do not make the vertical scale divide by zero.
    const double lTallest = std::max(1.0, *std::max_element(lBars.begin(), lBars.end()));

    // The count ticks decide the left margin: their widest label, the ticks
    // and the upright axis title.
    const double lCountStep = TickStep(lTallest, 5, 1.0);
    double lLabelWidth = 0.0;
    // Walks the same ticks as the loop that later draws the labels; change both together, or
    // labels may outgrow the margin.
    for (double lCount = 0.0; lCount <= lTallest; lCount += lCountStep)
    {
        lLabelWidth = std::max(lLabelWidth, lPaint.TextWidth(CountLabel(lCount)));
    }
    const double lLeft = std::round(lLine + lLabelWidth + lTick + lText * 0.5);
    const double lRight = std::round(lText * 1.5);
    // The title and the legend above the plot, in as many lines as the width
    // needs: the title's parts on the first, the legend's entries from the next.
    double lMean = 0.0;
    double lStdDev = 0.0;
    MomentsOf(aData.mBins, lMean, lStdDev);
    // Figures handed over by the source win over those from the bins.
    lMean = aData.mMean.value_or(lMean);
    lStdDev = aData.mStdDev.value_or(lStdDev);
    // The swatch marks a legend entry. The position is filled in by the placing loop below and
    // read when the header is painted at the end.
    struct HeaderItem
    {
        std::string mText;
        std::optional<Rgb> mSwatch;
        bool mNewLine = false;
        double mX = 0.0;
        double mY = 0.0;
    };
    const auto lMakeItem = [](std::string aText, std::optional<Rgb> aSwatch = std::nullopt, bool aNewLine = false) {
        HeaderItem lNew;
        lNew.mText = std::move(aText);
        lNew.mSwatch = aSwatch;
        lNew.mNewLine = aNewLine;
        return lNew;
    };
    std::vector<HeaderItem> lHeader = {lMakeItem(aData.mTitle), lMakeItem("mean " + Format("%.2f", lMean)),
                                       lMakeItem("sd " + Format("%.2f", lStdDev)),
                                       lMakeItem("mean", RgbOf(HistogramColours::kMean), true)};
    if (aData.mDark)
    {
        lHeader.push_back(lMakeItem("dark " + Format("%.0f", *aData.mDark), RgbOf(HistogramColours::kDark)));
    }
    if (aData.mLight)
    {
        lHeader.push_back(lMakeItem("light " + Format("%.0f", *aData.mLight), RgbOf(HistogramColours::kLight)));
    }
    const double lMargin = std::round(lText * 0.6);
    const double lSwatch = std::round(lText * 1.4);
    double lHeaderX = lMargin;
    double lHeaderY = lLine;
    for (HeaderItem& lPlaced : lHeader)
    {
        const double lItemWidth = (lPlaced.mSwatch ? lSwatch : 0.0) + lPaint.TextWidth(lPlaced.mText);
        // An item at the start of a line stays there even when it is too wide, since moving it
        // down would only leave an empty line.
        if (lHeaderX > lMargin && (lPlaced.mNewLine || lHeaderX + lItemWidth > aWidth - lMargin))
        {
            lHeaderX = lMargin;
            lHeaderY += lLine;
        }
        lPlaced.mX = lHeaderX;
        lPlaced.mY = lHeaderY;
        lHeaderX += lItemWidth + lText * 1.5;
    }
    // Depends on how many lines the header took, so every item must be placed before this. With a
    // 13 pixel text and two header lines, lHeaderY is 36, lTop 47 and lBottom 45, which leaves 308
    // of 400 pixels for the plot and puts the baseline at 355.
    const double lTop = std::round(lHeaderY + 0.6 * lLine);
    const double lBottom = std::round(lTick + 2.2 * lLine);
    const double lPlotWidth = aWidth - lLeft - lRight;
    const double lPlotHeight = aHeight - lTop - lBottom;
    const double lBaseline = lTop + lPlotHeight;
    // The x position of a place on the bin scale (the left edge of a bin).
    const auto lXOf = [&](double aBin) { return lLeft + aBin * lPlotWidth / lBinCount; };
    // Image rows grow downwards: a count of 0 falls on lBaseline and lTallest on lTop.
    const auto lYOf = [&](double aCount) { return lBaseline - aCount / lTallest * lPlotHeight; };

    lPaint.Rect(0, 0, aWidth, aHeight, kBackground);
    // Starts one step up, as the axis marks zero. Drawn before the bars, so that the bars cover
    // the grid.
    for (double lCount = lCountStep; lCount <= lTallest; lCount += lCountStep)
    {
        lPaint.Rect(lLeft, lYOf(lCount), lPlotWidth, 1, kGrid);
    }
    const double lBarWidth = lPlotWidth / double(lBars.size());
    for (size_t lBar = 0; lBar < lBars.size(); ++lBar)
    {
        // Both edges come from the bar's index instead of a running sum, so neighbours round to
        // the same edge and leave no gap.
        const double lX0 = std::round(lLeft + double(lBar) * lBarWidth);
        // Every bar is at least one pixel wide; bars narrower than that may share a column, where
        // the later one covers the earlier.
        const double lX1 = std::max(lX0 + 1, std::round(lLeft + double(lBar + 1) * lBarWidth));
        // A bar shorter than half a pixel rounds to no height: a count of 1 beside 1000 is 0.3 of
        // 308 pixels and draws nothing.
        const double lY = std::round(lYOf(lBars[lBar]));
        lPaint.Rect(lX0, lY, lX1 - lX0, lBaseline - lY, RgbOf(HistogramColours::kBar));
    }

    // The axes lie outside the plot area, so that nothing in it hides under them.
    lPaint.Rect(lLeft - 1, lTop, 1, lPlotHeight + 1, kInk);
    lPaint.Rect(lLeft - 1, lBaseline, lPlotWidth + 1, 1, kInk);
    for (double lCount = 0.0; lCount <= lTallest; lCount += lCountStep)
    {
        const double lY = std::round(lYOf(lCount));
        const std::string lLabel = CountLabel(lCount);
        lPaint.Rect(lLeft - 1 - lTick, lY, lTick, 1, kInk);
        // Right-aligned against the tick. A text's y is its baseline, so it is lowered by about a
        // third of the size to centre the digits on the tick.
        lPaint.Text(lLeft - 1 - lTick - lText * 0.3 - lPaint.TextWidth(lLabel), lY + lText * 0.35, lLabel);
    }
    const double lValueLabel = lPaint.TextWidth(Format("%.0f", lBinCount - 1));
    // Each label gets its own width, taken from the widest number, plus two text sizes of space.
    // With 256 bins and room for 10 steps, 25.5 becomes a step of 50, with labels from 0 to 250.
    const double lValueStep =
        TickStep(lBinCount - 1, int(lPlotWidth / (lValueLabel + 2 * lText)), 1.0);
    for (double lBin = 0.0; lBin <= lBinCount - 1; lBin += lValueStep)
    {
        // Half a bin further, so that the tick points at the bin's centre.
        const double lX = std::round(lXOf(lBin + 0.5));
        const std::string lLabel = Format("%.0f", lBin);
        lPaint.Rect(lX, lBaseline + 1, 1, lTick, kInk);
        lPaint.Text(lX - lPaint.TextWidth(lLabel) / 2, lBaseline + 1 + lTick + lLine * 0.8, lLabel);
    }
    lPaint.Text(lLeft + lPlotWidth / 2 - lPaint.TextWidth("value") / 2, aHeight - lLine * 0.4, "value");
    // Upright text runs upwards from its start, so it begins half its width below the middle.
    lPaint.Text(lLine * 0.8, lTop + lPlotHeight / 2 + lPaint.TextWidth("count") / 2, "count", true);

    // The marks, two pixels wide, kept inside the plot area.
    const auto lMarkX = [&](double aBin) {
        // The half moves to the bin's centre, and the one pixel less centres the mark's width of
        // two on it.
        return std::clamp(std::round(lXOf(aBin + 0.5) - 1), lLeft, lLeft + lPlotWidth - 2);
    };
    if (aData.mDark)
    {
        lPaint.Rect(lMarkX(*aData.mDark), lTop, 2, lPlotHeight, RgbOf(HistogramColours::kDark));
    }
    if (aData.mLight)
    {
        lPaint.Rect(lMarkX(*aData.mLight), lTop, 2, lPlotHeight, RgbOf(HistogramColours::kLight));
    }
    const double lDash = std::round(lText * 0.5);
    // Painted after the thresholds, so where the lines coincide the threshold shows through the
    // gaps. The last dash is cut off at the baseline.
    for (double lY = lTop; lY < lBaseline; lY += 2 * lDash)
    {
        lPaint.Rect(lMarkX(lMean), lY, 2, std::min(lDash, lBaseline - lY), RgbOf(HistogramColours::kMean));
    }

    for (const HeaderItem& lItem : lHeader)
    {
        if (lItem.mSwatch)
        {
            // The swatch stands on the text's baseline and is narrower than the room kept for it,
            // which leaves the gap before the text: 13 of 18 pixels at a text size of 13.
            lPaint.Rect(lItem.mX, lItem.mY - lText * 0.75, lText, lText * 0.75, *lItem.mSwatch);
        }
        lPaint.Text(lItem.mX + (lItem.mSwatch ? lSwatch : 0.0), lItem.mY, lItem.mText);
    }

    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(lSurface.get());
    // A context keeps its first error and ignores later drawing, so one check here covers all the
    // calls above.
    if (cairo_status(lCairo) != CAIRO_STATUS_SUCCESS)
    {
        return LxResult(LxResult::GENERIC_ERROR,
                        LxString((std::string("Cannot draw the histogram plot: ") +
                                  cairo_status_to_string(cairo_status(lCairo)))
                                     .c_str()));
    }
    const LxResult lAlloc = aImage.Alloc(aWidth, aHeight, LxPixelRGB8);
    if (!lAlloc.IsOK())
    {
        return lAlloc;
    }
    // Cairo's RGB24 keeps each pixel as a native 32-bit 0x00RRGGBB.
    const uint8_t* const lSource = cairo_image_surface_get_data(lSurface.get());
    const size_t lStride = size_t(cairo_image_surface_get_stride(lSurface.get()));
    for (uint32_t lY = 0; lY < aHeight; ++lY)
    {
        // Rows are located through each image's own stride, since either may pad its lines beyond
        // the pixels.
        const uint32_t* lFrom = reinterpret_cast<const uint32_t*>(lSource + lY * lStride);
        uint8_t* lTo = aImage.GetDataPointer() + size_t(lY) * aImage.GetLinePitch();
        for (uint32_t lX = 0; lX < aWidth; ++lX, lTo += 3)
        {
            // Shifting the whole 32-bit value works for either byte order. The dark mark,
            // 0x000040FF, becomes 0, 64, 255.
            lTo[0] = uint8_t(lFrom[lX] >> 16);
            lTo[1] = uint8_t(lFrom[lX] >> 8);
            lTo[2] = uint8_t(lFrom[lX]);
        }
    }
    return LxResult();
}

} // namespace LxView
