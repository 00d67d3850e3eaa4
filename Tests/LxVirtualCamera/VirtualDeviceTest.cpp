/*
 * Checks the virtual camera's feature tree, payload size arithmetic, locking rules and stream
 * handling, mostly without acquiring an image. The tests write features through the fixture's
 * device and compare what is read back, or the exact result code of a refusal. Features depend on
 * one another: selectors choose what a later write reaches, and an enabled or open stream locks
 * part of the tree, so the order of writes within a test matters. Where a stream is needed, a test
 * makes its own instead of calling the fixture's Open.
 */
#include "VirtualCameraFixture.h"

#include "VirtualH264Encoder.h"

#include <string>

namespace
{

// Adds only the suite name. These tests leave mStream null, so the fixture's TearDown skips its
// stop, disable and close steps, and a test that enables streaming has to disable it itself.
class VirtualDevice : public VirtualCameraFixture
{
};

// Type and category are checked along with the name, because an application finds a feature by its
// path and picks the accessor by its type.
TEST_F(VirtualDevice, HasTheStandardFeaturesInTheirCategories)
{
    struct Feature
    {
        const char* mName;
        LxGenType mType;
        const char* mCategory;
    };
    // A category is the full path from Root, with levels separated by a backslash. The values read
    // from chunks sit one level below the switches that control them, in ChunkData.
    const Feature kFeatures[] = {
        {"Width", LxGenTypeInteger, "Root\\ImageFormatControl"},
        {"Height", LxGenTypeInteger, "Root\\ImageFormatControl"},
        {"OffsetX", LxGenTypeInteger, "Root\\ImageFormatControl"},
        {"OffsetY", LxGenTypeInteger, "Root\\ImageFormatControl"},
        {"PixelFormat", LxGenTypeEnum, "Root\\ImageFormatControl"},
        {"SourceSelector", LxGenTypeEnum, "Root\\ImageFormatControl"},
        {"TestPattern", LxGenTypeEnum, "Root\\ImageFormatControl"},
        {"PayloadSize", LxGenTypeInteger, "Root\\TransportLayerControl"},
        {"TLParamsLocked", LxGenTypeInteger, "Root\\TransportLayerControl"},
        {"AcquisitionMode", LxGenTypeEnum, "Root\\AcquisitionControl"},
        {"AcquisitionFrameCount", LxGenTypeInteger, "Root\\AcquisitionControl"},
        {"AcquisitionFrameRate", LxGenTypeFloat, "Root\\AcquisitionControl"},
        {"AcquisitionStart", LxGenTypeCommand, "Root\\AcquisitionControl"},
        {"AcquisitionStop", LxGenTypeCommand, "Root\\AcquisitionControl"},
        {"ChunkModeActive", LxGenTypeBoolean, "Root\\ChunkDataControl"},
        {"ChunkSelector", LxGenTypeEnum, "Root\\ChunkDataControl"},
        {"ChunkEnable", LxGenTypeBoolean, "Root\\ChunkDataControl"},
        {"ChunkWidth", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkHeight", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkPixelFormat", LxGenTypeEnum, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkStride", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkOffsetX", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkOffsetY", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
        {"ChunkTimestamp", LxGenTypeInteger, "Root\\ChunkDataControl\\ChunkData"},
    };
    for (const Feature& lFeature : kFeatures)
    {
        LxGenParameter* lParameter = Features().Get(lFeature.mName);
        // Stops the test here, since the lines below dereference the pointer.
        ASSERT_NE(lParameter, nullptr) << lFeature.mName;
        EXPECT_EQ(lParameter->GetType(), lFeature.mType) << lFeature.mName;
        LxString lCategory;
        ASSERT_TRUE(lParameter->GetCategory(lCategory).IsOK());
        EXPECT_EQ(std::string(lCategory.GetAscii()), lFeature.mCategory) << lFeature.mName;
    }
    // Chunk features have no value until chunk data is attached.
    EXPECT_FALSE(Features().Get("ChunkWidth")->IsReadable());
    EXPECT_TRUE(Features().Get("ChunkWidth")->IsChunkFeature());

    // Only acceptance is checked here; how many blocks the counted modes deliver is covered by the
    // stream tests.
    const char* kModes[] = {"Continuous", "SingleFrame", "MultiFrame", "SingleFrameReadout",
                            "MultiFrameReadout"};
    for (const char* lMode : kModes)
    {
        EXPECT_TRUE(Features().SetEnumValue("AcquisitionMode", lMode).IsOK()) << lMode;
    }
    // Each write replaces the one before, so this shows that every format is accepted with the
    // default region, not how it is laid out.
    for (const char* lFormat :
         {"Mono8", "Mono10", "Mono12", "Mono16", "Mono10Packed", "Mono12Packed", "Mono10p", "Mono12p",
          "BayerRG8", "BayerGB12Packed", "BayerBG10p", "RGB8", "BGRa8", "YCbCr422_8"})
    {
        EXPECT_TRUE(Features().SetEnumValue("PixelFormat", lFormat).IsOK()) << lFormat;
    }
    LxString lFormat;
    // Being in the tree is not enough for a read: with no chunk data attached, the value is
    // refused with ACCESS_DENIED.
    ASSERT_TRUE(Features().GetEnumValue("ChunkPixelFormat", lFormat).GetCode() == LxResult::ACCESS_DENIED);
}

// The expected sizes are written out as arithmetic, so a wrong trailer or rounding shows as a
// difference of a few bytes.
TEST_F(VirtualDevice, PayloadSizeFollowsTheConfiguration)
{
    struct Case
    {
        const char* mWidth;
        const char* mHeight;
        const char* mFormat;
        const char* mForm;
        bool mChunks;
        int64_t mPayloadSize;
    };
    // Chunks after the image: width, height, offsets, pixel format, stride
    // (4 bytes each), timestamp (8), LFSR (128), each with an 8-byte trailer,
    // and the image chunk's own trailer.
    const int64_t lChunks = 6 * 12 + 16 + 136;
    // Packed lines are rounded up to whole bytes: 641 pixels take 961.5 bytes in Mono12Packed, so
    // 962, and 801.25 in Mono10p, so 802. The ChunkData form carries the image as a chunk even
    // with chunk mode off, hence 3072 + 8 bytes. MultiPart adds the second source, which is still
    // at its default 640 x 480 with one byte per pixel.
    const Case kCases[] = {
        {"640", "480", "Mono8", "Image", false, 640 * 480},
        {"641", "3", "Mono12Packed", "Image", false, 962 * 3},
        {"641", "3", "Mono10p", "Image", false, 802 * 3},
        {"100", "10", "RGB16", "Image", false, 600 * 10},
        {"64", "48", "Mono8", "Image", true, 64 * 48 + 8 + lChunks},
        {"64", "48", "Mono8", "ChunkData", false, 64 * 48 + 8},
        {"64", "48", "Mono8", "ChunkData", true, 64 * 48 + 8 + lChunks},
        {"64", "48", "Mono16", "MultiPart", false, 64 * 48 * 2 + 640 * 480},
    };
    for (const Case& lCase : kCases)
    {
        // Every case writes all five settings, so none depends on what the previous case left
        // behind.
        Set("Width", lCase.mWidth);
        Set("Height", lCase.mHeight);
        Set("PixelFormat", lCase.mFormat);
        Set("PayloadForm", lCase.mForm);
        Set("ChunkModeActive", lCase.mChunks ? "true" : "false");
        EXPECT_EQ(Integer(Features(), "PayloadSize"), lCase.mPayloadSize)
            << lCase.mWidth << "x" << lCase.mHeight << " " << lCase.mFormat << " " << lCase.mForm;
        // The device call and the feature must agree, because the fixture's Open sizes its buffers
        // from the call.
        uint32_t lSize = 0;
        EXPECT_TRUE(mDevice.GetPayloadSize(lSize).IsOK());
        EXPECT_EQ(lSize, lCase.mPayloadSize);
    }
    // Disabling a chunk takes its bytes out; the image chunk stays.
    Set("PixelFormat", "Mono8");
    // Width and height are still 64 x 48 from the last case. With all chunks on, the payload is
    // 3072 + 8 + 224 = 3304 bytes, and without the LFSR chunk 3304 - 136 = 3168.
    Set("PayloadForm", "ChunkData");
    Set("ChunkModeActive", "true");
    Set("ChunkSelector", "LFSR");
    Set("ChunkEnable", "false");
    EXPECT_EQ(Integer(Features(), "PayloadSize"), 64 * 48 + 8 + lChunks - 136);
    Set("ChunkSelector", "Image");
    // Written directly rather than through Set, which would fail the test on a refusal. The
    // refused write must also leave the image chunk enabled.
    EXPECT_EQ(Features().SetBooleanValue("ChunkEnable", false).GetCode(), LxResult::INVALID_PARAMETER);
    bool lEnabled = false;
    ASSERT_TRUE(Features().GetBooleanValue("ChunkEnable", lEnabled).IsOK());
    EXPECT_TRUE(lEnabled);
    // ChunkEnable belongs to the selected chunk, so going back to LFSR must show the false stored
    // earlier, not the true just read for Image.
    Set("ChunkSelector", "LFSR");
    ASSERT_TRUE(Features().GetBooleanValue("ChunkEnable", lEnabled).IsOK());
    EXPECT_FALSE(lEnabled);
}

// Refusals are compared by code, as the code tells a value out of range (ERR_OVERFLOW) from an
// invalid choice (INVALID_PARAMETER) and from a locked feature (ACCESS_DENIED).
TEST_F(VirtualDevice, RefusesWhatTheSensorCannotDoAndLocksWhileStreaming)
{
    // The region must fit on the 4096 x 3072 sensor.
    EXPECT_EQ(Features().SetIntegerValue("Width", 5000).GetCode(), LxResult::ERR_OVERFLOW);
    // A value below the minimum gives the same code as one above the maximum.
    EXPECT_EQ(Features().SetIntegerValue("Width", 0).GetCode(), LxResult::ERR_OVERFLOW);
    Set("Width", "1000");
    // 3500 + 1000 would end at column 4500, past the sensor's 4096. The largest offset for this
    // width is 3096, which is set next.
    EXPECT_EQ(Features().SetIntegerValue("OffsetX", 3500).GetCode(), LxResult::ERR_OVERFLOW);
    Set("OffsetX", "3096");
    // The limit moves with the offset: 4096 - 3096 leaves 1000 columns, so a width of 1001 is
    // refused and the old width stays.
    EXPECT_EQ(Integer(Features(), "WidthMax"), 1000);
    EXPECT_EQ(Features().SetIntegerValue("Width", 1001).GetCode(), LxResult::ERR_OVERFLOW);
    EXPECT_EQ(Integer(Features(), "Width"), 1000);
    EXPECT_EQ(Features().SetEnumValue("PixelFormat", "NoSuchFormat").GetCode(), LxResult::INVALID_PARAMETER);
    // An interval of n hits every nth block, so 1 would drop every block and leave nothing to
    // deliver.
    EXPECT_EQ(Features().SetIntegerValue("FaultDeviceDropInterval", 1).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(Features().SetIntegerValue("FaultResendInterval", -1).GetCode(), LxResult::ERR_OVERFLOW);

    // While the stream is enabled the transport-layer features are locked.
    ASSERT_TRUE(mDevice.StreamEnable().IsOK());
    // Enabling the stream is enough to lock; acquisition has not been started.
    EXPECT_EQ(Integer(Features(), "TLParamsLocked"), 1);
    for (const char* lName : {"Width", "Height", "OffsetX", "OffsetY"})
    {
        // 16 would fit the region for each of these features, so the refusal can only come from
        // the lock.
        EXPECT_EQ(Features().SetIntegerValue(lName, 16).GetCode(), LxResult::ACCESS_DENIED) << lName;
    }
    for (const auto& [lName, lValue] :
         {std::pair{"PixelFormat", "Mono16"}, std::pair{"PayloadForm", "ChunkData"},
          std::pair{"ScanType", "Interlaced"}, std::pair{"GevGVSPExtendedIDMode", "On"}})
    {
        EXPECT_EQ(Features().SetEnumValue(lName, lValue).GetCode(), LxResult::ACCESS_DENIED) << lName;
    }
    EXPECT_EQ(Features().SetBooleanValue("ChunkModeActive", true).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(Features().SetIntegerValue("PayloadSize", 1).GetCode(), LxResult::ACCESS_DENIED);
    // Features that do not change the payload stay writable.
    EXPECT_TRUE(Features().SetEnumValue("TestPattern", "ColorBar").IsOK());
    EXPECT_TRUE(Features().SetFloatValue("AcquisitionFrameRate", 10.0).IsOK());
    EXPECT_TRUE(Features().SetEnumValue("SourceSelector", "Source1").IsOK());
    ASSERT_TRUE(mDevice.StreamDisable().IsOK());
    // The lock ends with StreamDisable, and 16 columns fit beside the offset of 3096 that is still
    // set.
    EXPECT_TRUE(Features().SetIntegerValue("Width", 16).IsOK());
}

// The image features act on the source chosen by SourceSelector, so the same name reads
// differently after a switch.
TEST_F(VirtualDevice, EachSourceKeepsItsOwnImageSettings)
{
    Set("Width", "320");
    Set("PixelFormat", "RGB8");
    Set("SourceSelector", "Source1");
    // Source 1 still has its default width, untouched by the 320 written to source 0.
    EXPECT_EQ(Integer(Features(), "Width"), 640);
    LxString lFormat;
    ASSERT_TRUE(Features().GetEnumValue("PixelFormat", lFormat).IsOK());
    EXPECT_STREQ(lFormat.GetAscii(), "Mono8");
    Set("Width", "100");
    Set("SourceSelector", "Source0");
    EXPECT_EQ(Integer(Features(), "Width"), 320);
    ASSERT_TRUE(Features().GetEnumValue("PixelFormat", lFormat).IsOK());
    EXPECT_STREQ(lFormat.GetAscii(), "RGB8");
    // Only source 0 makes the image payload.
    EXPECT_EQ(Integer(Features(), "PayloadSize"), 320 * 480 * 3);
}

TEST_F(VirtualDevice, TheH264FormIsThereOnlyWithAnEncoder)
{
    // Asks the encoder factory directly, so the test holds both in builds with an encoder and in
    // builds without one.
    const bool lHaveEncoder = LxVirtualCameraLib::CreateVirtualH264Encoder(640, 480, 30.0) != nullptr;
    const LxResult lResult = Features().SetEnumValue("PayloadForm", "H264");
    if (lHaveEncoder)
    {
        EXPECT_TRUE(lResult.IsOK());
    }
    else
    {
        EXPECT_EQ(lResult.GetCode(), LxResult::NOT_SUPPORTED);
        LxString lForm;
        // A refused form must leave the previous one in force, here the default Image.
        ASSERT_TRUE(Features().GetEnumValue("PayloadForm", lForm).IsOK());
        EXPECT_STREQ(lForm.GetAscii(), "Image");
    }
}

// The device's DeviceTLType decides which stream class CreateStream returns and which streams may
// open on it.
TEST_F(VirtualDevice, ServesStreamsOfItsOwnKind)
{
    struct Case
    {
        const char* mType;
        LxStreamKind mKind;
    };
    for (const Case& lCase : {Case{"GigEVision", LxStreamKindGEV}, Case{"USB3Vision", LxStreamKindU3V},
                              Case{"RTP", LxStreamKindRTP}})
    {
        Set("DeviceTLType", lCase.mType);
        EXPECT_EQ(mDevice.GetStreamKind(), lCase.mKind);
        std::unique_ptr<LxStream> lStream = mDevice.CreateStream();
        EXPECT_EQ(lStream->GetStreamKind(), lCase.mKind);
        // The casts check the class itself and not just the kind it reports; the USB3 Vision
        // stream must be neither of the two.
        EXPECT_EQ(dynamic_cast<LxStreamGEV*>(lStream.get()) != nullptr, lCase.mKind == LxStreamKindGEV);
        EXPECT_EQ(dynamic_cast<LxStreamRTP*>(lStream.get()) != nullptr, lCase.mKind == LxStreamKindRTP);
        ASSERT_TRUE(lStream->Open(&mDevice).IsOK());
        EXPECT_EQ(lStream->GetDevice(), &mDevice);
        // The kind is fixed while a stream is open.
        EXPECT_EQ(Features().SetEnumValue("DeviceTLType", "GigEVision").GetCode(), LxResult::ACCESS_DENIED);
        // Without this close the next pass could not change DeviceTLType.
        EXPECT_TRUE(lStream->Close().IsOK());
        EXPECT_EQ(lStream->GetDevice(), nullptr);
    }

    // A stream of another kind, a second stream, a closed device, a device of
    // another backend and a channel the camera does not have are refused.
    LxVirtualStreamGEV lGigE;
    // The loop left the device on RTP, so a GigE Vision stream does not match until the type is
    // set below.
    EXPECT_EQ(lGigE.Open(&mDevice).GetCode(), LxResult::NOT_SUPPORTED);
    Set("DeviceTLType", "GigEVision");
    EXPECT_EQ(lGigE.Open(&mDevice, 1).GetCode(), LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(lGigE.Open(&mDevice).IsOK());
    EXPECT_EQ(lGigE.Open(&mDevice).GetCode(), LxResult::ALREADY_OPEN);
    LxVirtualStreamGEV lSecond;
    // The same code as for reopening the first stream, but for another reason: the device already
    // has an open stream.
    EXPECT_EQ(lSecond.Open(&mDevice).GetCode(), LxResult::ALREADY_OPEN);
    EXPECT_TRUE(lGigE.Close().IsOK());
    EXPECT_EQ(lSecond.Open(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    LxVirtualDevice lClosed;
    EXPECT_EQ(lSecond.Open(&lClosed).GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_EQ(lClosed.StreamEnable().GetCode(), LxResult::NOT_CONNECTED);
    // The parameters of a device that was never connected can be reached, but its commands are
    // refused.
    EXPECT_EQ(lClosed.GetParameters()->ExecuteCommand("AcquisitionStart").GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_FALSE(lSecond.IsOpen());
    LxBuffer lBuffer;
    EXPECT_EQ(lSecond.QueueBuffer(&lBuffer).GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_EQ(mDevice.Connect("again").GetCode(), LxResult::ALREADY_OPEN);
}

// Each stream kind has just the transport settings that apply to it; looking up a setting of the
// other kind gives null.
TEST_F(VirtualDevice, TransportSettingsOfTheStreamKinds)
{
    LxVirtualStreamGEV lGigE;
    EXPECT_EQ(lGigE.GetDataReceiverType(), LxDataReceiverTypeVirtual);
    // Stream settings can be read and written before the stream is opened.
    ASSERT_TRUE(lGigE.GetParameters()->SetIntegerValue("DataReceiverType", LxDataReceiverTypeTCP).IsOK());
    EXPECT_EQ(lGigE.GetDataReceiverType(), LxDataReceiverTypeTCP);
    EXPECT_EQ(lGigE.GetParameters()->GetInteger("TCPServerPort"), nullptr);

    Set("DeviceTLType", "RTP");
    LxVirtualStreamRTP lRtp;
    EXPECT_EQ(lRtp.GetTCPServerPort(), 0);
    ASSERT_TRUE(lRtp.GetParameters()->SetIntegerValue("TCPServerPort", 5004).IsOK());
    EXPECT_EQ(lRtp.GetTCPServerPort(), 5004);
    // 70000 is above 65535, the highest TCP port number.
    EXPECT_EQ(lRtp.GetParameters()->SetIntegerValue("TCPServerPort", 70000).GetCode(),
              LxResult::ERR_OVERFLOW);
    ASSERT_TRUE(lRtp.Open(&mDevice).IsOK());
    // 0 was the port's initial value and so is acceptable in itself; it is refused because the
    // stream is now open, and 5004 stays.
    EXPECT_EQ(lRtp.GetParameters()->SetIntegerValue("TCPServerPort", 0).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lRtp.GetTCPServerPort(), 5004);
    EXPECT_EQ(lRtp.GetParameters()->GetInteger("DataReceiverType"), nullptr);
}

TEST_F(VirtualDevice, BlockIDsOutsideTheirWidthAreRefused)
{
    // 0 is never a block ID. In standard mode IDs are 16 bits wide, so 65535 is the last one
    // accepted; extended mode takes the full 64 bits.
    EXPECT_EQ(mDevice.SetNextBlockID(0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mDevice.SetNextBlockID(65536).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(mDevice.SetNextBlockID(65535).IsOK());
    Set("GevGVSPExtendedIDMode", "On");
    EXPECT_TRUE(mDevice.SetNextBlockID(0xFFFFFFFFFFFFFFFFull).IsOK());
}

} // namespace
