#include <LxVirtualCamera/LxVirtualPattern.h>

#include "PatternRenderer.h"

using LxVirtualCameraLib::PatternGeometry;
using LxVirtualCameraLib::PatternRenderer;

bool LxVirtualPattern::IsPixelTypeSupported(LxPixelType aPixelType)
{
    return PatternRenderer::IsPixelTypeSupported(aPixelType);
}

LxResult LxVirtualPattern::Render(LxImage& aImage, LxVirtualTestPattern aPattern, uint64_t aFrameIndex,
                                  LxVirtualField aField, uint32_t aOffsetX, uint32_t aOffsetY)
{
    if (aImage.GetDataPointer() == nullptr || aImage.GetWidth() == 0 || aImage.GetHeight() == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The image has no memory or no size");
    }
    if (!PatternRenderer::IsPixelTypeSupported(aImage.GetPixelType()))
    {
        return LxResult(LxResult::NOT_SUPPORTED, "The camera does not produce this pixel type");
    }
    PatternGeometry lGeometry;
    lGeometry.mWidth = aImage.GetWidth();
    lGeometry.mHeight = aImage.GetHeight();
    lGeometry.mPixelType = aImage.GetPixelType();
    lGeometry.mLinePitch = aImage.GetLinePitch();
    lGeometry.mOffsetX = aOffsetX;
    lGeometry.mOffsetY = aOffsetY;
    lGeometry.mFirstLine = aField == LxVirtualFieldEven ? 1 : 0;
    lGeometry.mLineStep = aField == LxVirtualFieldFrame ? 1 : 2;
    const auto lPattern = static_cast<LxVirtualCameraLib::TestPattern>(aPattern);
    if (!PatternRenderer::Render(lPattern, aFrameIndex, lGeometry, aImage.GetDataPointer()))
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The image's line pitch is shorter than a line");
    }
    return LxResult();
}
