#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// Tap geometries (GenICam SFNC names). The value -1 (0xFFFFFFFF) means no
// reconstruction. The delivered pixel order of each geometry is documented in
// the tap filter's implementation header comment below.
enum LxTapGeometryEnum : int32_t
{
    LxTapGeometryUnknown = -1,
    LxTapGeometry_1X_1Y = 0,
    LxTapGeometry_1X2_1Y,
    LxTapGeometry_1X3_1Y,
    LxTapGeometry_1X4_1Y,
    LxTapGeometry_1X8_1Y,
    LxTapGeometry_1X10_1Y,
    LxTapGeometry_2X_1Y,
    LxTapGeometry_2XE_1Y,
    LxTapGeometry_2XM_1Y,
    LxTapGeometry_2X2_1Y,
    LxTapGeometry_2X2E_1Y,
    LxTapGeometry_2X2M_1Y,
    LxTapGeometry_3X_1Y,
    LxTapGeometry_4X_1Y,
    LxTapGeometry_4XE_1Y,
    LxTapGeometry_4X2_1Y,
    LxTapGeometry_4X2E_1Y,
    LxTapGeometry_8X_1Y,
    LxTapGeometry_10X_1Y,
    LxTapGeometry_1X_1Y2,
    LxTapGeometry_1X2_1Y2,
    LxTapGeometry_2X_1Y2,
    LxTapGeometry_2XE_1Y2,
    LxTapGeometry_2XM_1Y2,
    LxTapGeometry_1X_2YE,
    LxTapGeometry_2X_2YE,
    LxTapGeometry_2XE_2YE,
};

// Reconstructs an image read out through several sensor taps into plain
// line order. One thread at a time.
class LXSDK_EXPORT LxTapFilter
{
public:
    LxTapFilter();
    virtual ~LxTapFilter();
    LxTapFilter(const LxTapFilter&) = delete;
    LxTapFilter& operator=(const LxTapFilter&) = delete;

    LxTapGeometryEnum GetGeometry() const;
    LxResult SetGeometry(LxTapGeometryEnum aGeometry);
    // The name of a geometry ("Geometry_2XE_1Y"), and back.
    static LxString GetGeometryName(LxTapGeometryEnum aGeometry);
    static LxTapGeometryEnum GetGeometryFromName(const LxString& aName);

    // The input's pixel type when the filter can reconstruct it under the
    // current geometry, 0 when it cannot.
    static LxPixelType GetOutputPixelTypeFor(const LxBuffer* aInput);
    virtual LxResult Execute(const LxBuffer* aInput, LxBuffer* aOutput);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
