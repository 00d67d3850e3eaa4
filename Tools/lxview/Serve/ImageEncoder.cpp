/*
 * Compresses a picture to JPEG or PNG bytes, reading the pixels straight from the image's memory.
 * One table pairs each accepted pixel type with both libraries' constants; IsEncodable answers
 * from it, and CheckImage looks the image up in it before either encoding starts. The JPEG path
 * reuses one compressor and one output buffer that grows when needed, while the PNG path keeps
 * nothing between calls.
 */
#include "Serve/ImageEncoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <climits>

namespace LxView
{

namespace
{

// The forms the encoders read as they are, with the names each library
// gives them.
struct Form
{
    LxPixelType mPixelType;
    int mJpeg;       // TJPF
    png_uint_32 mPng; // PNG_FORMAT
};
// A row added here is accepted by IsEncodable and by both encoders at once, so it needs a correct
// constant for each library.
constexpr Form kForms[] = {
    {LxPixelBGRa8, TJPF_BGRA, PNG_FORMAT_BGRA}, {LxPixelRGBa8, TJPF_RGBA, PNG_FORMAT_RGBA},
    {LxPixelBGR8, TJPF_BGR, PNG_FORMAT_BGR},    {LxPixelRGB8, TJPF_RGB, PNG_FORMAT_RGB},
    {LxPixelMono8, TJPF_GRAY, PNG_FORMAT_GRAY},
};

const Form* CheckImage(const LxImage& aImage, std::string& aError)
{
    const Form* lForm = nullptr;
    for (const Form& lCandidate : kForms)
    {
        if (lCandidate.mPixelType == aImage.GetPixelType())
        {
            lForm = &lCandidate;
        }
    }
    // The encoders pass pitch and height on as signed 32-bit numbers, so larger values are refused
    // before those casts can turn them negative.
    if (lForm == nullptr || aImage.GetWidth() == 0 || aImage.GetHeight() == 0 ||
        aImage.GetDataPointer() == nullptr || aImage.GetLinePitch() > INT_MAX || aImage.GetHeight() > INT_MAX)
    {
        aError = "the picture is not a BGRa8, RGBa8, BGR8, RGB8 or Mono8 image";
        return nullptr;
    }
    return lForm;
}

} // namespace

// A failed tjInitCompress leaves mJpeg null instead of throwing. EncodeJpeg reports that on each
// call, and EncodePng works without it.
ImageEncoder::ImageEncoder() : mJpeg(tjInitCompress())
{
}

ImageEncoder::~ImageEncoder()
{
    if (mJpeg != nullptr)
    {
        tjDestroy(mJpeg);
    }
    tjFree(mOutput);
}

bool ImageEncoder::IsEncodable(LxPixelType aPixelType)
{
    for (const Form& lForm : kForms)
    {
        if (lForm.mPixelType == aPixelType)
        {
            return true;
        }
    }
    return false;
}

bool ImageEncoder::EncodeJpeg(const LxImage& aImage, bool aGrey, std::string& aBytes, std::string& aError)
{
    const Form* lForm = CheckImage(aImage, aError);
    if (lForm == nullptr)
    {
        return false;
    }
    if (mJpeg == nullptr)
    {
        aError = "libjpeg-turbo could not make an encoder";
        return false;
    }
    // Grey drops the colour channels; otherwise 4:2:0 keeps one colour sample pair per 2 x 2
    // pixels. This concerns the output only: a BGRa8 picture with aGrey set is still read at four
    // bytes per pixel.
    const int lSubsampling = aGrey || lForm->mJpeg == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
    const int lWidth = static_cast<int>(aImage.GetWidth());
    const int lHeight = static_cast<int>(aImage.GetHeight());
    // The encoder writes into memory kept between pictures, sized for the
    // largest JPEG of this size, so that a picture allocates nothing there;
    // the picture is copied out once.
    const unsigned long lNeeded = tjBufSize(lWidth, lHeight, lSubsampling);
    // tjBufSize signals an error with -1, and tjAlloc takes an int, hence the second limit.
    if (lNeeded == static_cast<unsigned long>(-1) || lNeeded > INT_MAX)
    {
        aError = "the picture is too large for a JPEG";
        return false;
    }
    if (mCapacity < lNeeded)
    {
        // Nothing in the old buffer is needed, so it is freed before the larger one is requested.
        // If that fails, mCapacity becomes 0 and the next call tries again.
        tjFree(mOutput);
        mOutput = tjAlloc(static_cast<int>(lNeeded));
        mCapacity = mOutput != nullptr ? lNeeded : 0;
        if (mOutput == nullptr)
        {
            aError = "no memory for the JPEG picture";
            return false;
        }
    }
    // Comes back as the length of the JPEG, so only that much is copied out. TJFLAG_NOREALLOC
    // keeps the library from replacing mOutput, which would make mCapacity wrong; in return the
    // buffer must hold at least tjBufSize bytes.
    unsigned long lSize = mCapacity;
    if (tjCompress2(mJpeg, aImage.GetDataPointer(), lWidth, static_cast<int>(aImage.GetLinePitch()), lHeight,
                    lForm->mJpeg, &mOutput, &lSize, lSubsampling, kJpegQuality,
                    TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0)
    {
        aError = std::string("JPEG encoding failed: ") + tjGetErrorStr2(mJpeg);
        return false;
    }
    aBytes.assign(reinterpret_cast<const char*>(mOutput), lSize);
    return true;
}

bool ImageEncoder::EncodePng(const LxImage& aImage, std::string& aBytes, std::string& aError)
{
    const Form* lForm = CheckImage(aImage, aError);
    if (lForm == nullptr)
    {
        return false;
    }
    // libpng requires the structure zeroed and its version set before the first call.
    png_image lImage{};
    lImage.version = PNG_IMAGE_VERSION;
    lImage.width = aImage.GetWidth();
    lImage.height = aImage.GetHeight();
    lImage.format = lForm->mPng;
    // libpng counts the stride in components, which are bytes here.
    const png_int_32 lStride = static_cast<png_int_32>(aImage.GetLinePitch());
    png_alloc_size_t lSize = 0;
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&lImage, nullptr, &lSize, 0, aImage.GetDataPointer(), lStride, nullptr) == 0)
    {
        aError = std::string("PNG encoding failed: ") + lImage.message;
        return false;
    }
    aBytes.resize(lSize);
    if (png_image_write_to_memory(&lImage, aBytes.data(), &lSize, 0, aImage.GetDataPointer(), lStride, nullptr) ==
        0)
    {
        aError = std::string("PNG encoding failed: ") + lImage.message;
        return false;
    }
    // lSize now holds the count of bytes written, and the string is cut to it.
    aBytes.resize(lSize);
    return true;
}

} // namespace LxView
