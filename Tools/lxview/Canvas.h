#pragma once

#include <LxSdk/LxImage.h>

#include <cstdint>
#include <string>

namespace LxView
{

struct Colour
{
    uint8_t mRed = 0;
    uint8_t mGreen = 0;
    uint8_t mBlue = 0;
};

// A small raster drawer over an RGB8 image: filled rectangles, lines along
// the axes and text in a built-in 5 x 7 font (digits, capitals, a few signs;
// small letters are drawn as capitals). Everything is clipped to the image.
// The image belongs to the caller and must outlive the canvas.
class Canvas
{
public:
    // aImage must be RGB8.
    explicit Canvas(LxImage& aImage);

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }

    void Fill(Colour aColour);
    void FillRect(int aX, int aY, int aWidth, int aHeight, Colour aColour);
    void HorizontalLine(int aX0, int aX1, int aY, Colour aColour);
    void VerticalLine(int aX, int aY0, int aY1, Colour aColour);
    // Dashes of aDash pixels with gaps of the same length.
    void DashedVerticalLine(int aX, int aY0, int aY1, int aDash, Colour aColour);
    // aText with its top left corner at aX, aY, each font pixel aScale
    // pixels wide and high.
    void Text(int aX, int aY, const std::string& aText, Colour aColour, int aScale = 1);
    static int TextWidth(const std::string& aText, int aScale = 1);
    static int TextHeight(int aScale = 1);

private:
    LxImage& mImage;
    int mWidth;
    int mHeight;
};

} // namespace LxView
