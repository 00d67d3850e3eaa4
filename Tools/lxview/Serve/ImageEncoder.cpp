#include "Serve/ImageEncoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <climits>

namespace LxView
{

namespace
{

bool CheckImage(const LxImage& aImage, std::string& aError)
{
    if (aImage.GetPixelType() != LxPixelBGRa8 || aImage.GetWidth() == 0 || aImage.GetHeight() == 0 ||
        aImage.GetDataPointer() == nullptr || aImage.GetLinePitch() > INT_MAX || aImage.GetHeight() > INT_MAX)
    {
        aError = "the picture is not a BGRa8 image";
        return false;
    }
    return true;
}

} // namespace

ImageEncoder::ImageEncoder() : mJpeg(tjInitCompress())
{
}

ImageEncoder::~ImageEncoder()
{
    if (mJpeg != nullptr)
    {
        tjDestroy(mJpeg);
    }
}

bool ImageEncoder::EncodeJpeg(const LxImage& aImage, bool aGrey, std::string& aBytes, std::string& aError)
{
    if (!CheckImage(aImage, aError))
    {
        return false;
    }
    if (mJpeg == nullptr)
    {
        aError = "libjpeg-turbo could not make an encoder";
        return false;
    }
    // The encoder writes into memory of its own (reused when it is large
    // enough), so the picture is copied out once.
    unsigned char* lOutput = nullptr;
    unsigned long lSize = 0;
    const int lPitch = static_cast<int>(aImage.GetLinePitch());
    if (tjCompress2(mJpeg, aImage.GetDataPointer(), static_cast<int>(aImage.GetWidth()), lPitch,
                    static_cast<int>(aImage.GetHeight()), TJPF_BGRA, &lOutput, &lSize, aGrey ? TJSAMP_GRAY : TJSAMP_420, kJpegQuality,
                    TJFLAG_FASTDCT) != 0)
    {
        aError = std::string("JPEG encoding failed: ") + tjGetErrorStr2(mJpeg);
        tjFree(lOutput);
        return false;
    }
    aBytes.assign(reinterpret_cast<const char*>(lOutput), lSize);
    tjFree(lOutput);
    return true;
}

bool ImageEncoder::EncodePng(const LxImage& aImage, std::string& aBytes, std::string& aError)
{
    if (!CheckImage(aImage, aError))
    {
        return false;
    }
    png_image lImage{};
    lImage.version = PNG_IMAGE_VERSION;
    lImage.width = aImage.GetWidth();
    lImage.height = aImage.GetHeight();
    lImage.format = PNG_FORMAT_BGRA;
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
    aBytes.resize(lSize);
    return true;
}

} // namespace LxView
