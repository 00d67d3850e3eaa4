/*
 * Runs the virtual camera in each tap geometry and checks that LxTapFilter, set to the same
 * geometry, restores the untouched pattern. TapCamera::Configure sets the camera up before the
 * stream is opened, and the parameterised tests then compare received images with a Reference
 * rendering of the same frame. Progressive frames go straight to the filter, while interlaced
 * fields are first woven by LxDeInterlacer. A last test covers a width the geometry cannot divide
 * and a geometry change while the stream is enabled.
 */
#include "VirtualCameraFixture.h"

#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxTapFilter.h>

#include <string>

namespace
{

// 240 columns divide into every geometry's regions and taps; 8 lines into
// the two-line forms, also per field.
constexpr uint32_t kWidth = 240;
constexpr uint32_t kHeight = 8;

struct TapCase
{
    LxTapGeometryEnum mGeometry;
    LxPixelType mPixelType;
};

std::vector<LxTapGeometryEnum> AllGeometries()
{
    std::vector<LxTapGeometryEnum> lGeometries;
    // Walks the enumeration by value, which relies on its geometries being consecutive between
    // these two. One added after the last named here would not be tested until the bound is moved.
    for (int32_t lGeometry = LxTapGeometry_1X_1Y; lGeometry <= LxTapGeometry_2XE_2YE; ++lGeometry)
    {
        lGeometries.push_back(static_cast<LxTapGeometryEnum>(lGeometry));
    }
    return lGeometries;
}

std::vector<TapCase> AllCases()
{
    std::vector<TapCase> lCases;
    for (LxTapGeometryEnum lGeometry : AllGeometries())
    {
        // One, two and three bytes per pixel show that whole pixels are reordered, not single
        // bytes.
        for (LxPixelType lType : {LxPixelMono8, LxPixelMono16, LxPixelRGB8})
        {
            lCases.push_back({lGeometry, lType});
        }
    }
    return lCases;
}

class TapCamera : public VirtualCameraFixture
{
protected:
    void Configure(const TapCase& aCase, bool aInterlaced)
    {
        UseSmallFastCamera(std::to_string(kWidth).c_str(), std::to_string(kHeight).c_str());
        // Neighbouring pixels and lines of this pattern differ, so misplaced ones show up. A ramp
        // that is constant along a line would hide a swap within it.
        Set("TestPattern", "PseudoRandom");
        Set("PixelFormat", LxImage::PixelTypeToString(aCase.mPixelType).GetAscii());
        Set("DeviceTapGeometry", LxTapFilter::GetGeometryName(aCase.mGeometry).GetAscii());
        Set("ScanType", aInterlaced ? "Interlaced" : "Progressive");
    }
};

class TapGeometry : public TapCamera, public testing::WithParamInterface<TapCase>
{
};

class TapGeometryFields : public TapCamera, public testing::WithParamInterface<LxTapGeometryEnum>
{
};

// The camera delivers its pattern in the geometry's tap order; the tap filter
// under the same geometry gives the untouched pattern back.
TEST_P(TapGeometry, FramesRoundTripThroughTheTapFilter)
{
    const TapCase lCase = GetParam();
    Configure(lCase, false);
    Open(2);
    Start();
    LxTapFilter lFilter;
    ASSERT_TRUE(lFilter.SetGeometry(lCase.mGeometry).IsOK());
    Take(2,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             ASSERT_TRUE(aBuffer.GetOperationResult().IsOK())
                 << aBuffer.GetOperationResult().GetDescription().GetAscii();
             // The position of the buffer in the sequence serves as the frame number, so the
             // reference moves along with the pattern.
             const std::vector<uint8_t> lUntouched =
                 Reference(LxVirtualTestPatternPseudoRandom, aIndex, kWidth, kHeight, lCase.mPixelType);
             // Geometries of one region read left to right (1X, 1X2, ...) deliver
             // the plain order; several regions or line pairs do not.
             const std::string lName = LxTapFilter::GetGeometryName(lCase.mGeometry).GetAscii();
             // The first 11 characters are exactly "Geometry_1X", which also begins names such as
             // Geometry_1X8_1Y. That one skips the check, while Geometry_2XE_2YE must arrive
             // scrambled. Without this check a camera that ignored the geometry could go unnoticed
             // where the filter's own result is not decisive.
             if (lName.compare(0, 11, "Geometry_1X") != 0 || lName.find("_1Y2") != std::string::npos ||
                 lName.find("_2YE") != std::string::npos)
             {
                 EXPECT_FALSE(SameBytes(aBuffer.GetDataPointer(), lUntouched)) << lName;
             }
             LxBuffer lOutput;
             ASSERT_TRUE(lFilter.Execute(&aBuffer, &lOutput).IsOK());
             EXPECT_TRUE(SameBytes(lOutput.GetImage()->GetDataPointer(), lUntouched));
             // The filter writes to a separate buffer, which must still carry the block ID of its
             // source.
             EXPECT_EQ(lOutput.GetBlockID(), aBuffer.GetBlockID());
         });
}

INSTANTIATE_TEST_SUITE_P(Camera, TapGeometry, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<TapCase>& aInfo)
                         {
                             // Gives names such as Geometry_1X_1Y_Mono8; both parts are needed to
                             // keep them unique.
                             return std::string(
                                        LxTapFilter::GetGeometryName(aInfo.param.mGeometry).GetAscii()) +
                                    "_" + LxImage::PixelTypeToString(aInfo.param.mPixelType).GetAscii();
                         });

// Fields are cut from the scrambled frame: weaving them and then undoing the
// taps gives the untouched frame.
TEST_P(TapGeometryFields, WovenFieldsRoundTripThroughTheTapFilter)
{
    const TapCase lCase{GetParam(), LxPixelMono8};
    Configure(lCase, true);
    Open(2);
    Start();
    // The odd field arrives first. Both buffers are held together, which takes up the two the
    // stream was opened with, until they are requeued at the end.
    LxBuffer* lOdd = Next();
    ASSERT_NE(lOdd, nullptr);
    LxBuffer* lEven = Next();
    ASSERT_NE(lEven, nullptr);
    ASSERT_TRUE(lOdd->GetImage()->IsInterlacedOdd());
    ASSERT_TRUE(lEven->GetImage()->IsInterlacedEven());
    LxDeInterlacer lDeInterlacer;
    LxBuffer lFrame;
    // The even field is the first argument, although it was received second. Weaving has to come
    // before the tap filter because the tap order was applied to the whole frame.
    ASSERT_TRUE(lDeInterlacer.Apply(lEven, lOdd, &lFrame).IsOK());
    LxTapFilter lFilter;
    ASSERT_TRUE(lFilter.SetGeometry(lCase.mGeometry).IsOK());
    LxBuffer lOutput;
    ASSERT_TRUE(lFilter.Execute(&lFrame, &lOutput).IsOK());
    // Both fields come from frame 0, so a single reference frame covers them.
    EXPECT_TRUE(SameBytes(lOutput.GetImage()->GetDataPointer(),
                          Reference(LxVirtualTestPatternPseudoRandom, 0, kWidth, kHeight, LxPixelMono8)));
    Requeue(lOdd);
    Requeue(lEven);
}

INSTANTIATE_TEST_SUITE_P(Camera, TapGeometryFields, testing::ValuesIn(AllGeometries()),
                         [](const testing::TestParamInfo<LxTapGeometryEnum>& aInfo)
                         { return std::string(LxTapFilter::GetGeometryName(aInfo.param).GetAscii()); });

class TapGeometryLimits : public VirtualCameraFixture
{
};

// What the taps cannot divide fails block by block, with the reason.
TEST_F(TapGeometryLimits, ImagesTheGeometryCannotDivideFail)
{
    // Eight taps do not divide 250 columns: 250 / 8 leaves a remainder of 2.
    UseSmallFastCamera("250", "8");
    Set("DeviceTapGeometry", "Geometry_1X8_1Y");
    Open(2);
    Start();
    LxBuffer* lBuffer = Next();
    ASSERT_NE(lBuffer, nullptr);
    // The block is still delivered; the failure is in its operation result, so the receiver has to
    // check that before using the image.
    EXPECT_EQ(lBuffer->GetOperationResult().GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_TRUE(lBuffer->GetOperationResult().HasDescription());
    Requeue(lBuffer);
    Stop();
    // More blocks may have failed before the stop, so only a lower bound is certain.
    EXPECT_GE(Integer(Statistics(), "ErrorCount"), 1);
    // Enabling the stream locks the tap geometry, so even a valid new value is refused.
    ASSERT_TRUE(mDevice.StreamEnable().IsOK());
    EXPECT_EQ(Features().SetEnumValue("DeviceTapGeometry", "Geometry_1X_1Y").GetCode(),
              LxResult::ACCESS_DENIED);
}

} // namespace
