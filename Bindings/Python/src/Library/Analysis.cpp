/*
 * Exposes a contrast-stretch filter and a grey-level region analysis to Python, as thin functions
 * around the two library objects. In both process paths a Python image becomes a SourceImage while
 * the GIL is held, the library then works on its buffer without the GIL, and the LxResult is
 * checked once the GIL is back. Results live in the library object between calls, so a histogram
 * read describes an earlier process call and is copied into a fresh NumPy array. Settings pass
 * straight through, apart from the range check on thresholds and the mapping of None to an
 * all-zero region.
 */
#include "Errors.h"
#include "Library/Image.h"
#include "Library/Library.h"

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxSdk/LxConfiguration.h>

#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// Takes an int so that the range is checked before narrowing: a bare cast would turn 256 into 0
// and -1 into 255, both plausible thresholds. 0 and 255 themselves pass.
unsigned char Threshold(int aValue)
{
    if (aValue < 0 || aValue > 255)
    {
        throw py::value_error("a threshold lies in 0 to 255");
    }
    return static_cast<unsigned char>(aValue);
}

// The histogram of the last stretched image: 256 bins.
py::array_t<uint32_t> RangeHistogram(LxRangeFilter& aFilter)
{
    // Allocated, and its data pointer taken, while the GIL is held. The library then fills the
    // array's memory directly without the GIL, which works because no other code has a reference
    // to the array yet.
    py::array_t<uint32_t> lHistogram(256);
    unsigned int* lBins = lHistogram.mutable_data();
    // Required by the call; the value is not passed on to Python.
    unsigned int lMax = 0;
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = aFilter.GetHistogram(lBins, 256, lMax);
    }
    Check(lResult);
    return lHistogram;
}

// Stretches an image: the input itself when the filter left it alone, a new
// array otherwise (the filter's own output is overwritten by the next image,
// so it is copied out).
py::object RangeProcess(LxRangeFilter& aFilter, const py::object& aImage, const py::object& aPixelFormat)
{
    // Declared outside the GIL-free scope, so that it is built and destroyed with the GIL held and
    // its buffer outlasts both the processing and the pointer comparisons below.
    const SourceImage lSource(aImage, aPixelFormat);
    LxBuffer* lOutput = nullptr;
    // Created before it is known whether a copy is needed; when the input comes back unchanged, or
    // there is no output, it is simply dropped.
    auto lCopy = std::make_unique<LxBuffer>();
    LxResult lCopied;
    {
        py::gil_scoped_release lRelease;
        lOutput = aFilter.Process(lSource.GetBuffer());
        // Pointer identity tells the cases apart: null means no image, the input's own buffer
        // means nothing was stretched, and any other buffer belongs to the filter. Only the last
        // is copied, before this function returns and another process call can overwrite it.
        if (lOutput != nullptr && lOutput != lSource.GetBuffer())
        {
            const LxImage& lImage = *lOutput->GetImage();
            // Same size, pixel type and paddings as the source, so both images have the same
            // layout and one flat copy of GetImageSize elements is enough, with no loop over
            // lines.
            lCopied = lCopy->GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), lImage.GetPixelType(),
                                               lImage.GetPaddingX(), lImage.GetPaddingY());
            if (lCopied.IsOK())
            {
                std::copy_n(lImage.GetDataPointer(), lImage.GetImageSize(),
                            lCopy->GetImage()->GetDataPointer());
            }
        }
    }
    if (lOutput == nullptr)
    {
        Check(LxResult(LxResult::INVALID_PARAMETER, "the frame carries no image"));
    }
    if (lOutput == lSource.GetBuffer())
    {
        // The caller's own Python object, not a new array over the same memory, so "result is
        // image" tells a program that nothing was stretched.
        return aImage;
    }
    // Reached only when the copy branch ran, so lCopied holds the result of Alloc here. A failed
    // allocation raises before the buffer without pixels could become an array.
    Check(lCopied);
    // Ownership of the copy moves to the returned array, which no longer depends on the filter or
    // on the source image.
    return ArrayOwning(std::move(lCopy));
}

std::tuple<int, int, int, int> AnalysisRoi(const LxImageAnalysisMono& aAnalysis)
{
    int lX = 0;
    int lY = 0;
    int lWidth = 0;
    int lHeight = 0;
    aAnalysis.GetROI(lX, lY, lWidth, lHeight);
    return {lX, lY, lWidth, lHeight};
}

// An empty optional, which is None in Python, becomes four zeros, the library's form for the whole
// image. Other values go through unchecked, so an unsuitable region shows up only at the next
// process call.
void SetAnalysisRoi(LxImageAnalysisMono& aAnalysis, const std::optional<std::tuple<int, int, int, int>>& aRoi)
{
    if (!aRoi)
    {
        aAnalysis.SetROI(0, 0, 0, 0);
        return;
    }
    const auto [lX, lY, lWidth, lHeight] = *aRoi;
    aAnalysis.SetROI(lX, lY, lWidth, lHeight);
}

void AnalysisProcess(LxImageAnalysisMono& aAnalysis, const py::object& aImage, const py::object& aPixelFormat)
{
    // Stays alive until after the check, since the analysis reads its buffer while the GIL is
    // released.
    const SourceImage lSource(aImage, aPixelFormat);
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = aAnalysis.Process(lSource.GetBuffer());
    }
    Check(lResult);
}

// One bin per grey level of the last analysed image; NoDataError before the first.
py::array_t<uint32_t> AnalysisHistogram(LxImageAnalysisMono& aAnalysis)
{
    // The largest histogram (16 bits per component); cut to the bin count.
    std::vector<unsigned int> lBins(65536);
    // The depth of the analysed image is known only after the call, hence the buffer of the
    // largest size: after an 8-bit image lBinCount is 256, and just the first 256 of the 65536
    // entries are copied into a 256-element array.
    int lBinCount = 0;
    unsigned int lMax = 0;
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = aAnalysis.GetHistogram(lBins.data(), static_cast<int>(lBins.size()), lBinCount, lMax);
    }
    // Must come before the array is made: on failure the bin count describes no histogram.
    Check(lResult);
    py::array_t<uint32_t> lHistogram(lBinCount);
    std::copy_n(lBins.begin(), lBinCount, lHistogram.mutable_data());
    return lHistogram;
}

// Save and Load of the objects that persist their settings in configuration files.
template <typename Target> void SaveTo(Target& aTarget, LxConfigurationWriter& aWriter)
{
    // The writer arrives as a reference, so pybind11 turns None away before its address is taken.
    // The pointer is handed over for this call, and a failed result becomes a Python exception.
    Check(aTarget.Save(&aWriter));
}

template <typename Target> void LoadFrom(Target& aTarget, LxConfigurationReader& aReader)
{
    Check(aTarget.Load(&aReader));
}

} // namespace

void BindAnalysis(py::module_& aModule)
{
    // The dark and light setters take an int and go through Threshold, so 300 raises ValueError;
    // binding SetDark directly would have pybind11 refuse it with TypeError. The call guards sit
    // on methods that touch no Python object, while process and histogram release the GIL
    // themselves, around the library call only, because they handle Python objects before and
    // after it.
    py::class_<LxRangeFilter>(aModule, "RangeFilter", R"doc(
Contrast stretch for display. Each image is converted to RGB8 (RGB16 for
inputs of more than 8 bits per component), a 256-bin intensity histogram is
counted, and every component is mapped so that the range from dark to light
covers the whole output range. Starts disabled, dark 0, light 255.

Threads: process() runs without the GIL, one call at a time per filter;
histogram(), auto_configure() and the settings may be used from other
threads meanwhile, and a threshold change reaches the next process().
)doc")
        .def(py::init<>())
        .def("process", &RangeProcess, py::arg("image"), py::kw_only(), py::arg("pixel_format") = py::none(),
             R"doc(
Stretches a frame's or an array's image. Returns the input itself when the
filter is disabled or the image cannot be converted (the histogram then stays
that of the previous image), a new RGB8 or RGB16 array otherwise. An array's
pixel format follows from its shape and dtype unless pixel_format names it.
Raises InvalidParameterError for a frame without an image.
)doc")
        .def("histogram", &RangeHistogram,
             "The 256 smoothed bins of the last stretched image, as a uint32 array. Any thread.")
        .def("auto_configure", &LxRangeFilter::AutoConfigure, py::call_guard<py::gil_scoped_release>(),
             "Sets dark and light to the lowest and highest non-empty bin of the last stretched image.")
        .def("reset", &LxRangeFilter::Reset, py::call_guard<py::gil_scoped_release>(),
             "Disabled, dark 0, light 255; the histogram stays.")
        .def_property("enabled", &LxRangeFilter::IsEnabled, &LxRangeFilter::SetEnabled)
        .def_property(
            "dark", &LxRangeFilter::GetDark,
            [](LxRangeFilter& aSelf, int aDark) { aSelf.SetDark(Threshold(aDark)); },
            "The dark threshold (0 to 255); a value not below light is not taken.")
        .def_property(
            "light", &LxRangeFilter::GetLight,
            [](LxRangeFilter& aSelf, int aLight) { aSelf.SetLight(Threshold(aLight)); },
            "The light threshold (0 to 255); a value not above dark is not taken.")
        .def("save", &SaveTo<LxRangeFilter>, py::arg("writer"), R"doc(
Stores "histogramversion", "histogramenabled", "histogramdarkthreshold" and
"histogramlightthreshold" in a ConfigurationWriter.
)doc")
        .def("load", &LoadFrom<LxRangeFilter>, py::arg("reader"), R"doc(
Restores the settings from a ConfigurationReader (dark clamped to 0 to 254,
light to 1 to 255); a missing key keeps the default.
)doc");

    // The roi setter relies on the converters of pybind11/stl.h: None becomes the empty optional,
    // a sequence of four ints the tuple, and a sequence of another length is a TypeError before
    // SetAnalysisRoi runs.
    py::class_<LxImageAnalysisMono>(aModule, "ImageAnalysisMono", R"doc(
Histogram, mean and sample standard deviation of the grey levels of a region
of interest. Every pixel format that converts to 16-bit mono can be measured
(colour images by their luma); the histogram has one bin per grey level at the
input's own depth (256 for 8 bits, 4096 for 12, 65536 for 16).

Threads: process() runs without the GIL, one call at a time per object; the
other methods may be used from any thread meanwhile.
)doc")
        .def(py::init<>())
        .def("process", &AnalysisProcess, py::arg("image"), py::kw_only(),
             py::arg("pixel_format") = py::none(),
             R"doc(
Analyses the region of interest of a frame's or an array's image. Raises
InvalidParameterError for a region that does not lie inside the image,
NotSupportedError for an image that cannot be converted to mono; the previous
results then stay.
)doc")
        .def_property("roi", &AnalysisRoi, &SetAnalysisRoi, R"doc(
The region (x, y, width, height) for the next process(), unchecked; a width
or height of 0 or less (or None) means the whole image.
)doc")
        .def("histogram", &AnalysisHistogram,
             "One uint32 bin per grey level of the last analysis. Raises NoDataError before the first.")
        .def_property_readonly("mean", &LxImageAnalysisMono::GetAvg,
                               "The mean grey level of the last analysis; 0.0 before the first.")
        .def_property_readonly("std_dev", &LxImageAnalysisMono::GetStdDev,
                               "The sample standard deviation of the last analysis; 0.0 before the first.")
        .def("reset", &LxImageAnalysisMono::Reset, py::call_guard<py::gil_scoped_release>(),
             "Discards the results and sets the region to the whole image.")
        .def("save", &SaveTo<LxImageAnalysisMono>, py::arg("writer"), R"doc(
Stores "imageanalysismonoversion" and the four region keys in a
ConfigurationWriter.
)doc")
        .def("load", &LoadFrom<LxImageAnalysisMono>, py::arg("reader"), R"doc(
Resets, then restores the region from a ConfigurationReader (a missing key
leaves 0).
)doc");
}

} // namespace LxPython
