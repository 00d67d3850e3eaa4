/*
 * Converts, reorders, deinterlaces, saves and loads images for Python, taking frames or NumPy
 * arrays and returning new arrays. The image operations follow one path: arguments are resolved
 * and the input wrapped in a SourceImage while the GIL is held, the SDK call runs with the GIL
 * released and leaves an LxResult, and once the GIL is back Check turns a failure into an
 * exception. A result image is built in a heap-allocated LxBuffer that ArrayOwning hands to the
 * returned array. Converters for the module-level convert() come from a shared pool, whereas
 * Converter works on the object the caller holds.
 */
#include "Errors.h"
#include "Library/Image.h"
#include "Library/Library.h"

#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxImageFile.h>
#include <LxSdk/LxTapFilter.h>

#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// The SDK answers an unrecognised name with LxTapGeometryUnknown, which is refused here, so in
// ConvertBuffer that value can only mean that no geometry was given.
LxTapGeometryEnum TapGeometryArgument(const std::string& aName)
{
    const LxTapGeometryEnum lGeometry = LxTapFilter::GetGeometryFromName(LxString(aName));
    if (lGeometry == LxTapGeometryUnknown)
    {
        throw py::value_error("unknown tap geometry '" + aName + "' (names look like 'Geometry_2XE_1Y')");
    }
    return lGeometry;
}

// Converts aSource into a new buffer of aPixelType, through the tap filter
// first when a geometry is given. Without the GIL.
LxResult ConvertBuffer(LxBufferConverter& aConverter, const LxBuffer& aSource, LxPixelType aPixelType,
                       LxTapGeometryEnum aGeometry, LxBuffer& aOutput)
{
    // Points at aSource until the tap filter has run, then at lReconstructed. That buffer is
    // declared outside the block because the conversion at the end still reads it.
    const LxBuffer* lSource = &aSource;
    LxBuffer lReconstructed;
    if (aGeometry != LxTapGeometryUnknown)
    {
        LxTapFilter lFilter;
        LxResult lResult = lFilter.SetGeometry(aGeometry);
        if (lResult.IsOK())
        {
            lResult = lFilter.Execute(&aSource, &lReconstructed);
        }
        // Covers both steps: a geometry the filter refuses skips Execute and ends here with its
        // own result, as does a failed Execute.
        if (!lResult.IsOK())
        {
            return lResult;
        }
        lSource = &lReconstructed;
    }
    const LxImage& lImage = *lSource->GetImage();
    // Checked after the filter, on whichever image is to be converted, and before its width and
    // height are used to size the output.
    if (lImage.IsEmpty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, "the frame carries no image");
    }
    // Convert is passed no pixel type, only this buffer, so the allocation is what states the
    // destination: a 640 x 480 BayerRG8 source asked for as RGB8 needs a 640 x 480 RGB8 buffer
    // here.
    const LxResult lResult = aOutput.GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), aPixelType);
    if (!lResult.IsOK())
    {
        return lResult;
    }
    return aConverter.Convert(lSource, &aOutput, false, true);
}

// Serves both convert() functions: bound directly it is a method of Converter, whose self arrives
// as aConverter, and ConvertPooled calls it with a converter from the pool. aConverter must not be
// in use by another call, because the GIL is away during the conversion and does not keep threads
// apart.
py::array Convert(LxBufferConverter& aConverter, const py::object& aImage, const py::object& aPixelFormat,
                  const py::object& aSourceFormat, const std::optional<std::string>& aTapGeometry)
{
    // Names are resolved before the image is looked at, so a wrong pixel format or geometry raises
    // before any array is made contiguous or any buffer allocated.
    const LxPixelType lPixelType = PixelTypeArgument(aPixelFormat);
    const LxTapGeometryEnum lGeometry =
        aTapGeometry ? TapGeometryArgument(*aTapGeometry) : LxTapGeometryUnknown;
    // Declared outside the release block: it holds a reference to a Python object, so it must be
    // created and destroyed with the GIL held.
    const SourceImage lSource(aImage, aSourceFormat);
    auto lOutput = std::make_unique<LxBuffer>();
    LxResult lResult;
    {
        // Until the closing brace no Python object may be touched. The result leaves the block in
        // lResult so that Check and ArrayOwning run after the GIL has been taken back.
        py::gil_scoped_release lRelease;
        lResult = ConvertBuffer(aConverter, *lSource.GetBuffer(), lPixelType, lGeometry, *lOutput);
    }
    Check(lResult);
    return ArrayOwning(std::move(lOutput));
}

// The converters of the module's convert(), each used by one call at a time
// and kept, with their worker threads, for the next.
class ConverterPool
{
public:
    // Hands out the converter returned last, or a new one when none is free. The pool thus grows
    // to the largest number of calls that overlapped: three at once create three converters, and a
    // later single call reuses one of them.
    std::unique_ptr<LxBufferConverter> Take()
    {
        {
            std::lock_guard lLock(mMutex);
            if (!mFree.empty())
            {
                std::unique_ptr<LxBufferConverter> lConverter = std::move(mFree.back());
                mFree.pop_back();
                return lConverter;
            }
        }
        // Reached with the mutex released, so that building a converter does not hold up other
        // threads at the pool.
        return std::make_unique<LxBufferConverter>();
    }
    // The converter must be idle by now: once it is in mFree, another thread may take it.
    void Give(std::unique_ptr<LxBufferConverter> aConverter)
    {
        std::lock_guard lLock(mMutex);
        mFree.push_back(std::move(aConverter));
    }

private:
    std::mutex mMutex; // guards mFree
    std::vector<std::unique_ptr<LxBufferConverter>> mFree;
};

py::array ConvertPooled(const py::object& aImage, const py::object& aPixelFormat,
                        const py::object& aSourceFormat, const std::optional<std::string>& aTapGeometry)
{
    // One pool for the process, built on the first call. Being static, it can be named inside
    // GiveBack without being passed in.
    static ConverterPool sPool;
    std::unique_ptr<LxBufferConverter> lConverter = sPool.Take();
    // Returns the converter on every way out, also when Convert throws for a bad argument or a
    // failed conversion. lGiveBack is declared after lConverter and therefore destroyed before it,
    // while the unique_ptr it refers to still owns the converter.
    struct GiveBack
    {
        std::unique_ptr<LxBufferConverter>& mConverter;
        ~GiveBack() { sPool.Give(std::move(mConverter)); }
    } lGiveBack{lConverter};
    return Convert(*lConverter, aImage, aPixelFormat, aSourceFormat, aTapGeometry);
}

// A tap filter's output (reconstructed or scrambled) as a new array.
template <typename Operation>
py::array TapOperation(const py::object& aImage, const py::object& aPixelFormat, Operation aOperation)
{
    const SourceImage lSource(aImage, aPixelFormat);
    // Passed on empty: sizing and filling it is left to the operation, unlike in ConvertBuffer,
    // which allocates its output first.
    auto lOutput = std::make_unique<LxBuffer>();
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        // The operation runs without the GIL, so the lambdas handed in may use C++ state only, no
        // Python objects.
        lResult = aOperation(lSource.GetBuffer(), lOutput.get());
    }
    Check(lResult);
    return ArrayOwning(std::move(lOutput));
}

// A deinterlacer's frame from one or two fields, as a new array.
template <typename Operation>
py::array FieldOperation(const py::object& aField, const py::object& aOther, const py::object& aPixelFormat,
                         Operation aOperation)
{
    const SourceImage lField(aField, aPixelFormat);
    // SourceImage can be neither copied nor moved, so the second field is constructed in place
    // with emplace. For None the optional stays empty and the operation receives a null pointer.
    // Both fields are read under the same aPixelFormat.
    std::optional<SourceImage> lOther;
    if (!aOther.is_none())
    {
        lOther.emplace(aOther, aPixelFormat);
    }
    auto lOutput = std::make_unique<LxBuffer>();
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = aOperation(lField.GetBuffer(), lOther ? lOther->GetBuffer() : nullptr, lOutput.get());
    }
    Check(lResult);
    return ArrayOwning(std::move(lOutput));
}

// The match is exact and case-sensitive: 'lzw' is accepted, 'LZW' raises ValueError.
LxTiffCompression TiffCompressionArgument(const std::string& aName)
{
    if (aName == "none")
    {
        return LxTiffCompression::None;
    }
    if (aName == "deflate")
    {
        return LxTiffCompression::Deflate;
    }
    if (aName == "lzw")
    {
        return LxTiffCompression::LZW;
    }
    throw py::value_error("tiff_compression is 'none', 'deflate' or 'lzw', not '" + aName + "'");
}

void SaveImage(const std::string& aPath, const py::object& aImage, const py::object& aPixelFormat,
               int aCompressionLevel, const std::string& aTiffCompression)
{
    LxImageFile lFile;
    // Both options are settled before the image is examined and before Write, so a bad level or
    // compression name raises with the file untouched. The TIFF name is checked for a PNG path
    // too.
    Check(lFile.SetCompressionLevel(aCompressionLevel));
    lFile.SetTiffCompression(TiffCompressionArgument(aTiffCompression));
    const SourceImage lSource(aImage, aPixelFormat);
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        // The path is a C++ string and the pixels are kept alive by lSource, so neither depends on
        // the GIL here.
        lResult = lFile.Write(*lSource.GetBuffer()->GetImage(), aPath.c_str());
    }
    Check(lResult);
}

py::array LoadImage(const std::string& aPath)
{
    LxImageFile lFile;
    // Owned here until the read has succeeded: if Check throws, the unique_ptr frees the buffer,
    // otherwise ownership passes to the array.
    auto lBuffer = std::make_unique<LxBuffer>();
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = lFile.Read(aPath.c_str(), *lBuffer->GetImage());
    }
    Check(lResult);
    return ArrayOwning(std::move(lBuffer));
}

// Shared by the module's convert() and Converter.convert(), which run the same Convert and differ
// only in where the converter comes from.
constexpr const char* kConvertDoc = R"doc(
Converts a frame's or an array's image into pixel_format ("RGB8", "Mono16",
"BGRa8", ...) and returns a new array. An array's own pixel format follows
from its shape and dtype ((h, w) uint8 Mono8, (h, w) uint16 Mono16,
(h, w, 3) uint8 RGB8, (h, w, 4) uint8 RGBa8, (h, w, 3) uint16 RGB16) unless
source_format names it (a (h, w) uint8 array as "BayerRG8", raw line bytes as
"Mono12p"). With tap_geometry ("Geometry_2XE_1Y", ...) the image is first
reconstructed from the order a camera with that many taps delivers it in.

Destinations: Mono8, Mono16, RGB8, BGR8, RGBa8, BGRa8, RGB16, the 4:2:2
forms and the source's own format. Deeper values land in the most significant
bits of 16-bit destinations (a 12-bit value v becomes v << 4); colour into
mono is BT.601 luma; Bayer mosaics are demosaiced bilinearly. Runs without
the GIL. Raises NotSupportedError for a pair of formats that cannot be
converted and for a size the tap geometry cannot divide.
)doc";

} // namespace

// Arguments after kw_only() must be named in the Python call. A default of None reaches the
// functions above either as an empty optional or as a None object, depending on the parameter's
// type.
void BindImageTools(py::module_& aModule)
{
    aModule.def("convert", &ConvertPooled, py::arg("image"), py::arg("pixel_format"), py::kw_only(),
                py::arg("source_format") = py::none(), py::arg("tap_geometry") = py::none(), kConvertDoc);

    // Binds the SDK class itself, so the object Python holds is the very converter that Convert
    // uses. Nothing takes it out of circulation during a call as the pool does, hence the rule of
    // one conversion at a time.
    py::class_<LxBufferConverter>(aModule, "Converter", R"doc(
A pixel converter of its own, for a thread that converts a series of images:
convert() does what the module's convert() does. Large images are split in
bands that worker threads convert together with the calling thread. One
conversion at a time per converter.
)doc")
        .def(py::init<int32_t>(), py::arg("threads") = -1,
             "threads: how many threads may convert one image, the caller's included (-1: one per core).")
        .def_property_readonly("threads", &LxBufferConverter::GetWorkerThreadCount)
        .def("convert", &Convert, py::arg("image"), py::arg("pixel_format"), py::kw_only(),
             py::arg("source_format") = py::none(), py::arg("tap_geometry") = py::none(), kConvertDoc)
        .def_static(
            "is_supported",
            [](const py::object& aSource, const py::object& aDestination)
            {
                // An unknown format name raises ValueError in PixelTypeArgument instead of
                // answering False; False is for two known formats without a conversion between
                // them.
                return LxBufferConverter::IsConversionSupported(PixelTypeArgument(aSource),
                                                                PixelTypeArgument(aDestination));
            },
            py::arg("source_format"), py::arg("pixel_format"),
            "Whether images of source_format convert into pixel_format.");

    py::class_<LxTapFilter>(aModule, "TapFilter", R"doc(
Reconstructs an image read out through several sensor taps into plain line
order (execute), and does the exact opposite (scramble). Needs whole bytes
per pixel, a width divisible by the geometry's regions times taps and, for
the Y2 and 2YE forms, an even height. One thread at a time per filter.
)doc")
        .def(py::init(
                 [](const std::string& aGeometry)
                 {
                     auto lFilter = std::make_unique<LxTapFilter>();
                     // The geometry is set before Python receives the object: an unknown name, or
                     // a geometry the filter refuses, raises from the constructor and the
                     // unique_ptr frees the filter. No binding changes the geometry afterwards.
                     Check(lFilter->SetGeometry(TapGeometryArgument(aGeometry)));
                     return lFilter;
                 }),
             py::arg("geometry"), "geometry: a name such as 'Geometry_2XE_1Y'.")
        .def_property_readonly(
            "geometry", [](const LxTapFilter& aSelf)
            { return std::string(LxTapFilter::GetGeometryName(aSelf.GetGeometry()).GetString()); })
        .def(
            "execute",
            [](LxTapFilter& aSelf, const py::object& aImage, const py::object& aPixelFormat)
            {
                // Capturing aSelf by reference is sound because TapOperation calls the lambda
                // before it returns, while the Python call still holds the filter.
                return TapOperation(aImage, aPixelFormat,
                                    [&aSelf](const LxBuffer* aInput, LxBuffer* aOutput)
                                    { return aSelf.Execute(aInput, aOutput); });
            },
            py::arg("image"), py::kw_only(), py::arg("pixel_format") = py::none(),
            "The image in plain order, as a new array. Raises NotSupportedError for a format or size the "
            "geometry cannot handle. Runs without the GIL.")
        .def_static(
            "scramble",
            [](const py::object& aImage, const std::string& aGeometry, const py::object& aPixelFormat)
            {
                // Resolved first, so that a wrong name raises before the image is examined. There
                // is no filter object here, so the lambda carries the geometry by value.
                const LxTapGeometryEnum lGeometry = TapGeometryArgument(aGeometry);
                return TapOperation(aImage, aPixelFormat,
                                    [lGeometry](const LxBuffer* aInput, LxBuffer* aOutput)
                                    { return LxTapFilter::Scramble(aInput, aOutput, lGeometry); });
            },
            py::arg("image"), py::arg("geometry"), py::kw_only(), py::arg("pixel_format") = py::none(),
            "A plain image in the order a camera with that geometry delivers it; execute() gives it back.");

    py::class_<LxDeInterlacer>(aModule, "Deinterlacer", R"doc(
Turns interlaced fields into frames. Counting frame lines from 1, the odd
field carries lines 1, 3, 5, ... and the even field lines 2, 4, 6, ...; a
field is half the frame's height. Each operation returns a new array of the
frame's size in the fields' pixel format, and runs without the GIL. Raises
InvalidParameterError for fields of different pixel formats,
InvalidImageSizeError for fields of different sizes. One thread at a time per
object.
)doc")
        .def(py::init<>())
        .def(
            "weave",
            [](LxDeInterlacer& aSelf, const py::object& aEven, const py::object& aOdd,
               const py::object& aFormat)
            {
                // The order counts: the even field travels as the first field and the odd one as
                // the second, and Apply receives them in that order.
                return FieldOperation(
                    aEven, aOdd, aFormat,
                    [&aSelf](const LxBuffer* aField, const LxBuffer* aOther, LxBuffer* aOutput)
                    { return aSelf.Apply(aField, aOther, aOutput); });
            },
            py::arg("even"), py::arg("odd"), py::kw_only(), py::arg("pixel_format") = py::none(),
            "Weaves an even and an odd field into one frame.")
        .def(
            "blend",
            [](LxDeInterlacer& aSelf, const py::object& aField, const py::object& aPrevious,
               const py::object& aFormat)
            {
                return FieldOperation(
                    aField, aPrevious, aFormat,
                    [&aSelf](const LxBuffer* aOne, const LxBuffer* aOther, LxBuffer* aOutput)
                    { return aSelf.ApplyBlending(aOne, aOther, aOutput); });
            },
            py::arg("field"), py::arg("previous"), py::kw_only(), py::arg("pixel_format") = py::none(),
            "Both lines of each pair carry the average of the two fields' line, rounded half up. Raises "
            "NotSupportedError for packed formats.")
        .def(
            "double",
            [](LxDeInterlacer& aSelf, const py::object& aField, const py::object& aFormat)
            {
                // There is no second field: none() makes FieldOperation pass a null pointer, which
                // the lambda leaves unnamed and unused.
                return FieldOperation(aField, py::none(), aFormat,
                                      [&aSelf](const LxBuffer* aOne, const LxBuffer*, LxBuffer* aOutput)
                                      { return aSelf.ApplyDoubling(aOne, aOutput); });
            },
            py::arg("field"), py::kw_only(), py::arg("pixel_format") = py::none(),
            "Doubles each line of a field.");

    aModule.def("save_image", &SaveImage, py::arg("path"), py::arg("image"), py::kw_only(),
                py::arg("pixel_format") = py::none(), py::arg("compression_level") = 1,
                py::arg("tiff_compression") = "deflate", R"doc(
Writes a frame's or an array's image to a PNG (".png") or TIFF (".tif",
".tiff") file. Mono8, Mono16, RGB8, BGR8, RGBa8, BGRa8 and RGB16 are stored
as they are; deeper monochrome formats as 16 bits with the value in the most
significant bits (every bit kept), RGB10/12 as RGB16, Bayer as RGB8 or RGB16
by depth, 4:2:2 as RGB8. compression_level is zlib's, 0 to 9;
tiff_compression 'none', 'deflate' or 'lzw'. Atomic: a failure leaves an
earlier file of that name as it was. Runs without the GIL. Raises
NotSupportedError for an unknown extension, CannotOpenFileError or
FileError when the file cannot be written.
)doc");
    aModule.def("load_image", &LoadImage, py::arg("path"), R"doc(
Reads a PNG or TIFF file into a new array: 8- or 16-bit grey as (h, w) uint8
or uint16, RGB as (h, w, 3), RGB with alpha as (h, w, 4) uint8. Runs without
the GIL. Raises NotSupportedError for other forms (grey with alpha, CMYK,
several TIFF planes), InvalidDataError for a damaged file, CannotOpenFileError
for a file that cannot be opened.
)doc");
}

} // namespace LxPython
