// The virtual camera's H.264 payload form, end to end: the camera encodes its
// pattern, the SDK reads the geometry from the access units, and the decoder
// gives back the pattern.

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxSdk/LxSdk.h>
#include <LxVirtualCamera/LxVirtualCamera.h>

#include "Mp4WriterTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

TEST(H264DecoderVirtualCameraTest, DecodedStreamShowsTheCameraPattern)
{
    // Decoding needs the Media Foundation backend, so a build without it skips here, before any
    // device is opened.
    if (!LxAppUtilsLib::IsMediaFoundationAvailable())
    {
        GTEST_SKIP() << "the media backend is not built";
    }
    constexpr uint32_t kWidth = 640;
    constexpr uint32_t kHeight = 480;
    constexpr uint32_t kFrames = 12;
    LxVirtualDevice lDevice;
    ASSERT_TRUE(lDevice.Connect("virtual").IsOK());
    LxGenParameterArray& lFeatures = *lDevice.GetParameters();
    // The features go in before the payload size is asked for, so that the buffers are sized for
    // this format and resolution.
    for (const auto& [lName, lValue] : {std::pair{"FrameDelivery", "AsFastAsQueued"}, {"Width", "640"},
                                        {"Height", "480"}, {"PixelFormat", "BGRa8"},
                                        {"TestPattern", "GreyDiagonalRampMoving"}, {"PayloadForm", "H264"}})
    {
        LxGenParameter* lParameter = lFeatures.Get(lName);
        ASSERT_NE(lParameter, nullptr) << lName;
        ASSERT_TRUE(lParameter->FromString(lValue).IsOK()) << lName << " = " << lValue;
    }

    std::unique_ptr<LxStream> lStream(lDevice.CreateStream());
    ASSERT_TRUE(lStream->Open(&lDevice).IsOK());
    uint32_t lSize = 0;
    ASSERT_TRUE(lDevice.GetPayloadSize(lSize).IsOK());
    // The vector owns the buffers and the stream is handed raw pointers, so they have to stay
    // alive while they are queued.
    std::vector<std::unique_ptr<LxBuffer>> lBuffers;
    for (int lIndex = 0; lIndex < 4; ++lIndex)
    {
        lBuffers.push_back(std::make_unique<LxBuffer>());
        ASSERT_TRUE(lBuffers.back()->Alloc(lSize).IsOK());
        ASSERT_TRUE(lStream->QueueBuffer(lBuffers.back().get()).IsOK());
    }
    ASSERT_TRUE(lDevice.StreamEnable().IsOK());
    ASSERT_TRUE(lFeatures.ExecuteCommand("AcquisitionStart").IsOK());

    LxH264Decoder lDecoder;
    LxBuffer lPicture;
    LxBuffer lReference;
    ASSERT_TRUE(lReference.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8).IsOK());
    for (uint32_t lFrame = 0; lFrame < kFrames; ++lFrame)
    {
        LxBuffer* lBuffer = nullptr;
        ASSERT_TRUE(lStream->RetrieveBuffer(&lBuffer, nullptr, 10000).IsOK()) << "frame " << lFrame;
        ASSERT_TRUE(lBuffer->GetOperationResult().IsOK());
        ASSERT_EQ(lBuffer->GetPayloadType(), LxPayloadTypeH264);
        const ILxH264AccessUnit* lUnit = lBuffer->GetH264AccessUnit();
        ASSERT_NE(lUnit, nullptr);
        // Only the first access unit is required to carry geometry; later ones may come without
        // parameter sets.
        if (lFrame == 0)
        {
            ASSERT_TRUE(lUnit->HasGeometry()) << "the stream starts with its parameter sets";
            EXPECT_EQ(lUnit->GetWidth(), kWidth);
            EXPECT_EQ(lUnit->GetHeight(), kHeight);
        }
        ASSERT_TRUE(lDecoder.Process(lUnit).IsOK()) << "frame " << lFrame;
        // Retrieving after each Process ties picture lFrame to access unit lFrame. A decoder that
        // held pictures back would fail here.
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK()) << "one picture for every access unit";
        // The unit was obtained from this buffer, so the buffer is requeued only after decoding.
        // Four buffers have to serve twelve frames.
        ASSERT_TRUE(lStream->QueueBuffer(lBuffer).IsOK());

        ASSERT_EQ(lPicture.GetImage()->GetWidth(), kWidth);
        ASSERT_EQ(lPicture.GetImage()->GetHeight(), kHeight);
        // The ramp moves with the frame index, so a lost or repeated frame is compared with the
        // wrong phase of the pattern.
        ASSERT_TRUE(LxVirtualPattern::Render(*lReference.GetImage(), LxVirtualTestPatternGreyDiagonalRampMoving, lFrame)
                        .IsOK());
        // H.264 is lossy, so the test asks for similarity, not equality. With a peak of 255, 32 dB
        // is an RMS error of about 6.4 levels.
        EXPECT_GT(MediaTest::ImagePsnr(*lPicture.GetImage(), *lReference.GetImage()), 32.0) << "frame " << lFrame;
    }
    EXPECT_TRUE(lFeatures.ExecuteCommand("AcquisitionStop").IsOK());
    EXPECT_TRUE(lDevice.StreamDisable().IsOK());
    EXPECT_TRUE(lStream->Close().IsOK());
}

} // namespace
