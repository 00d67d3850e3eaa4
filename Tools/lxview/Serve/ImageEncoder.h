#pragma once

#include <LxSdk/LxImage.h>

#include <string>

namespace LxView
{

// Encodes the pictures of the frame hand-over (BGRa8, or the camera's own
// RGBa8, BGR8, RGB8 or Mono8, read as they are) into the bytes a browser shows: JPEG through libjpeg-turbo, PNG (lossless) through libpng.
// One object is used by one thread at a time; it keeps its encoder and its
// output memory between calls.
class ImageEncoder
{
public:
    ImageEncoder();
    ~ImageEncoder();
    ImageEncoder(const ImageEncoder&) = delete;
    ImageEncoder& operator=(const ImageEncoder&) = delete;

    // The quality of the JPEG pictures, 1 to 100.
    static constexpr int kJpegQuality = 85;

    // The pixel types the encoders read without a conversion.
    static bool IsEncodable(LxPixelType aPixelType);

    // Replaces aBytes with the encoded picture. False with aError when the
    // image is not of a type IsEncodable takes or the encoder fails.
    // aGrey: the picture is grey (R = G = B), encoded as grey samples only
    // (a Mono8 picture always is).
    bool EncodeJpeg(const LxImage& aImage, bool aGrey, std::string& aBytes, std::string& aError);
    bool EncodePng(const LxImage& aImage, std::string& aBytes, std::string& aError);

private:
    void* mJpeg = nullptr; // the tjhandle
    // The JPEG encoder's output memory and its size.
    unsigned char* mOutput = nullptr;
    unsigned long mCapacity = 0;
};

} // namespace LxView
