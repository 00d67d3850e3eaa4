/*
 * Exercises the pixel type lookups, then the life cycle of an image: allocating, attaching,
 * detaching and swapping. An image either stands alone and owns or borrows its pixels, or it
 * belongs to a buffer and describes that buffer's memory, so calls on one of the pair show up in
 * the other. Tests save the data pointer after a first allocation and compare it later, which is
 * how they tell reused memory from new memory. ASSERT macros guard the steps that later lines
 * depend on, while EXPECT macros let a test go on and report further mismatches.
 */
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <vector>

// Walks one table through every lookup in both directions, code to name and name to code, so a row
// with a mistyped name or size fails on its own.
TEST(LxImagePixelTypes, EveryKnownCodeHasItsStandardNameAndSizes)
{
    struct Case
    {
        LxPixelType mType;
        const char* mName;
        // Storage per pixel, which may exceed the significant bits per component: Mono10 keeps 10
        // bits in 16, Mono10Packed keeps them in 12 and Mono10p in exactly 10. For colour types it
        // covers all the channels, so RGB10 has 48.
        uint32_t mBitsPerPixel;
        uint32_t mBitsPerComponent;
        // Bayer rows leave this false: a raw Bayer pixel holds a single component, so the table
        // treats colour and Bayer as mutually exclusive, and mono rows set neither.
        bool mColor;
        bool mBayer;
    };
    const Case lCases[] = {
        {LxPixelMono8, "Mono8", 8, 8, false, false},
        {LxPixelMono10, "Mono10", 16, 10, false, false},
        {LxPixelMono10Packed, "Mono10Packed", 12, 10, false, false},
        {LxPixelMono12, "Mono12", 16, 12, false, false},
        {LxPixelMono12Packed, "Mono12Packed", 12, 12, false, false},
        {LxPixelMono14, "Mono14", 16, 14, false, false},
        {LxPixelMono16, "Mono16", 16, 16, false, false},
        {LxPixelMono10p, "Mono10p", 10, 10, false, false},
        {LxPixelMono12p, "Mono12p", 12, 12, false, false},
        {LxPixelBayerGR8, "BayerGR8", 8, 8, false, true},
        {LxPixelBayerRG8, "BayerRG8", 8, 8, false, true},
        {LxPixelBayerGB8, "BayerGB8", 8, 8, false, true},
        {LxPixelBayerBG8, "BayerBG8", 8, 8, false, true},
        {LxPixelBayerGR10, "BayerGR10", 16, 10, false, true},
        {LxPixelBayerRG10, "BayerRG10", 16, 10, false, true},
        {LxPixelBayerGB10, "BayerGB10", 16, 10, false, true},
        {LxPixelBayerBG10, "BayerBG10", 16, 10, false, true},
        {LxPixelBayerGR12, "BayerGR12", 16, 12, false, true},
        {LxPixelBayerRG12, "BayerRG12", 16, 12, false, true},
        {LxPixelBayerGB12, "BayerGB12", 16, 12, false, true},
        {LxPixelBayerBG12, "BayerBG12", 16, 12, false, true},
        {LxPixelBayerGR16, "BayerGR16", 16, 16, false, true},
        {LxPixelBayerRG16, "BayerRG16", 16, 16, false, true},
        {LxPixelBayerGB16, "BayerGB16", 16, 16, false, true},
        {LxPixelBayerBG16, "BayerBG16", 16, 16, false, true},
        {LxPixelBayerGR10Packed, "BayerGR10Packed", 12, 10, false, true},
        {LxPixelBayerRG10Packed, "BayerRG10Packed", 12, 10, false, true},
        {LxPixelBayerGB10Packed, "BayerGB10Packed", 12, 10, false, true},
        {LxPixelBayerBG10Packed, "BayerBG10Packed", 12, 10, false, true},
        {LxPixelBayerGR12Packed, "BayerGR12Packed", 12, 12, false, true},
        {LxPixelBayerRG12Packed, "BayerRG12Packed", 12, 12, false, true},
        {LxPixelBayerGB12Packed, "BayerGB12Packed", 12, 12, false, true},
        {LxPixelBayerBG12Packed, "BayerBG12Packed", 12, 12, false, true},
        {LxPixelBayerBG10p, "BayerBG10p", 10, 10, false, true},
        {LxPixelBayerBG12p, "BayerBG12p", 12, 12, false, true},
        {LxPixelBayerGB10p, "BayerGB10p", 10, 10, false, true},
        {LxPixelBayerGB12p, "BayerGB12p", 12, 12, false, true},
        {LxPixelBayerGR10p, "BayerGR10p", 10, 10, false, true},
        {LxPixelBayerGR12p, "BayerGR12p", 12, 12, false, true},
        {LxPixelBayerRG10p, "BayerRG10p", 10, 10, false, true},
        {LxPixelBayerRG12p, "BayerRG12p", 12, 12, false, true},
        {LxPixelRGB8, "RGB8", 24, 8, true, false},
        {LxPixelBGR8, "BGR8", 24, 8, true, false},
        {LxPixelRGBa8, "RGBa8", 32, 8, true, false},
        {LxPixelBGRa8, "BGRa8", 32, 8, true, false},
        {LxPixelRGB10, "RGB10", 48, 10, true, false},
        {LxPixelRGB12, "RGB12", 48, 12, true, false},
        {LxPixelRGB16, "RGB16", 48, 16, true, false},
        {LxPixelYCbCr422_8, "YCbCr422_8", 16, 8, true, false},
        {LxPixelYCbCr422_8_CbYCrY, "YCbCr422_8_CbYCrY", 16, 8, true, false},
        {LxPixelYUV422_8, "YUV422_8", 16, 8, true, false},
        {LxPixelYUV422_8_UYVY, "YUV422_8_UYVY", 16, 8, true, false},
    };
    for (const Case& lCase : lCases)
    {
        // Adds the format name to a failure message, since the expectations in the loop are shared
        // by all rows.
        SCOPED_TRACE(lCase.mName);
        EXPECT_TRUE(LxImage::PixelTypeToString(lCase.mType) == lCase.mName);
        EXPECT_EQ(LxImage::PixelTypeFromString(lCase.mName), lCase.mType);
        EXPECT_EQ(LxImage::GetPixelSize(lCase.mType), lCase.mBitsPerPixel);
        EXPECT_EQ(LxImage::GetBitsPerComponent(lCase.mType), lCase.mBitsPerComponent);
        // High resolution is derived from the component depth, not from the pixel size: RGB8 takes
        // 24 bits per pixel yet is not high resolution, while Mono10p with 10 bits is.
        EXPECT_EQ(LxImage::IsPixelHighRes(lCase.mType), lCase.mBitsPerComponent > 8);
        EXPECT_EQ(LxImage::IsPixelColor(lCase.mType), lCase.mColor);
        EXPECT_EQ(LxImage::IsPixelBayer(lCase.mType), lCase.mBayer);
    }
}

TEST(LxImagePixelTypes, UnknownCodesAndNames)
{
    // A code with a plausible size field that is still no known format.
    for (LxPixelType lType : {LxPixelUndefined, LxPixelType{0x01080099}, LxPixelType{0xFFFFFFFF}})
    {
        // Zero is the answer for an unknown code, so a caller that divides by the size or
        // multiplies with it has to check for it first.
        EXPECT_EQ(LxImage::GetPixelSize(lType), 0u);
        EXPECT_EQ(LxImage::GetBitsPerComponent(lType), 0u);
        EXPECT_FALSE(LxImage::IsPixelHighRes(lType));
        EXPECT_FALSE(LxImage::IsPixelColor(lType));
        EXPECT_FALSE(LxImage::IsPixelBayer(lType));
        EXPECT_TRUE(LxImage::PixelTypeToString(lType) == "Unknown");
    }
    // The name lookup is case-sensitive: "Mono8" is known, "mono8" is not.
    EXPECT_EQ(LxImage::PixelTypeFromString("mono8"), LxPixelUndefined);
    EXPECT_EQ(LxImage::PixelTypeFromString(""), LxPixelUndefined);
    // A null name is answered like an unknown one, so the lookup has to test the pointer before it
    // reads any characters.
    EXPECT_EQ(LxImage::PixelTypeFromString(nullptr), LxPixelUndefined);
}

TEST(LxImage, AllocGivesGeometryPitchAndReusesMemory)
{
    LxImage lImage;
    EXPECT_TRUE(lImage.IsEmpty());
    EXPECT_EQ(lImage.GetDataPointer(), nullptr);

    // The last two arguments are padding in bytes: 2 are added to every line, 5 only once after
    // the last line. The odd width makes a line end in the middle of a byte.
    ASSERT_TRUE(lImage.Alloc(641, 3, LxPixelMono12Packed, 2, 5).IsOK());
    EXPECT_EQ(lImage.GetWidth(), 641u);
    EXPECT_EQ(lImage.GetHeight(), 3u);
    EXPECT_EQ(lImage.GetBitsPerPixel(), 12u);
    // 641 pixels of 12 bits are 961.5 bytes, rounded up, plus the padding.
    EXPECT_EQ(lImage.GetLinePitch(), 962u + 2u);
    // The line padding counts on all three lines, the last included: 964 * 3 + 5 = 2897 bytes.
    EXPECT_EQ(lImage.GetImageSize(), 964u * 3u + 5u);
    EXPECT_FALSE(lImage.IsAttached());
    EXPECT_EQ(lImage.GetBuffer(), nullptr);
    uint8_t* lMemory = lImage.GetDataPointer();
    ASSERT_NE(lMemory, nullptr);
    lImage.GetDataPointer()[lImage.GetImageSize() - 1] = 0x5A; // the whole image is writable

    // A smaller image fits in the same memory.
    ASSERT_TRUE(lImage.Alloc(16, 16, LxPixelMono8).IsOK());
    // 16 x 16 Mono8 needs 256 bytes and 2897 are already there, so the pointer must not change.
    // The image size still reports the new geometry, not the capacity.
    EXPECT_EQ(lImage.GetDataPointer(), lMemory);
    EXPECT_EQ(lImage.GetImageSize(), 256u);
}

// The memory that images and buffers allocate starts on a cache line, small
// frames and frames as large as the C library maps on their own alike, so
// that the vector kernels' wide stores never straddle two lines.
TEST(LxImage, AllocatedMemoryStartsOnACacheLine)
{
    // At 4 bytes per pixel and 2048 lines these widths ask for 24576, 5242880 and 20054016 bytes,
    // which covers small and large allocations.
    for (const uint32_t lWidth : {3u, 640u, 2448u})
    {
        SCOPED_TRACE(::testing::Message() << lWidth << " x 2048 BGRa8");
        LxImage lImage;
        ASSERT_TRUE(lImage.Alloc(lWidth, 2048, LxPixelBGRa8).IsOK());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lImage.GetDataPointer()) % 64, 0u);
        LxBuffer lBuffer;
        // Here the buffer provides the memory, so this checks a second allocation path for the
        // same alignment.
        ASSERT_TRUE(lBuffer.GetImage()->Alloc(lWidth, 2048, LxPixelBGRa8).IsOK());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lBuffer.GetImage()->GetDataPointer()) % 64, 0u);
    }
}

// Alloc and Attach must apply the same geometry checks, and a refused call must not disturb the 4
// x 4 image that was there before.
TEST(LxImage, InvalidGeometryIsRejectedAndLeavesTheImageUnchanged)
{
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(4, 4, LxPixelMono8).IsOK());
    uint8_t lOutside[16];
    struct Case
    {
        const char* mWhat;
        uint32_t mWidth;
        uint32_t mHeight;
        LxPixelType mType;
        uint32_t mReserved;
    };
    const Case lCases[] = {
        {"zero width", 0, 4, LxPixelMono8, 0},       {"zero height", 4, 0, LxPixelMono8, 0},
        {"unknown pixel type", 4, 4, 0x01080099, 0}, {"reserved set", 4, 4, LxPixelMono8, 1},
        {"4 GiB", 65536, 65536, LxPixelMono8, 0},
        // Line pitch times height that wraps 64 bits to a few bytes.
        {"size wrapping to 4 bytes", 4294836226u, 2147549185u, LxPixelMono16, 0},
        {"largest sides, 48 bits", 0xFFFFFFFFu, 0xFFFFFFFFu, LxPixelRGB16, 0},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        LxResult lResult = lImage.Alloc(lCase.mWidth, lCase.mHeight, lCase.mType, 0, 0, lCase.mReserved);
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_TRUE(lResult.HasDescription());
        lResult = lImage.Attach(lOutside, lCase.mWidth, lCase.mHeight, lCase.mType, 0, 0, lCase.mReserved);
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_EQ(lImage.GetWidth(), 4u);
        EXPECT_FALSE(lImage.IsAttached());
    }
    // The geometry is valid here, so the null pointer alone must cause the refusal.
    EXPECT_EQ(lImage.Attach(nullptr, 4, 4, LxPixelMono8).GetCode(), LxResult::INVALID_PARAMETER);

    // The image of a buffer refuses the wrapping geometry before it grows
    // the buffer's memory.
    LxBuffer lBuffer;
    ASSERT_TRUE(lBuffer.Alloc(16).IsOK());
    EXPECT_EQ(lBuffer.GetImage()->Alloc(4294836226u, 2147549185u, LxPixelMono16).GetCode(),
              LxResult::INVALID_PARAMETER);
    // The wrapped size of 4 bytes would fit into these 16, so an unnoticed overflow would succeed
    // here without any allocation failing.
    EXPECT_EQ(lBuffer.GetSize(), 16u);
    EXPECT_TRUE(lBuffer.GetImage()->IsEmpty());
}

TEST(LxImage, AttachDescribesOutsideMemoryAndDetachForgetsIt)
{
    std::vector<uint8_t> lMemory(100 * 10);
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(8, 8, LxPixelMono8).IsOK());
    // Both are set to values other than their defaults before the attach, otherwise the reset
    // checked below could not be seen.
    lImage.SetOffsetX(3);
    lImage.SetInterlacedOdd(true);

    ASSERT_TRUE(lImage.Attach(lMemory.data(), 48, 10, LxPixelRGB16, 4).IsOK());
    EXPECT_TRUE(lImage.IsAttached());
    EXPECT_EQ(lImage.GetDataPointer(), lMemory.data());
    EXPECT_EQ(lImage.GetLinePitch(), 48u * 6u + 4u);
    // Only memory in use that the image owns counts as allocated, so an attached image reports 0
    // even though it had allocated 8 x 8 pixels before.
    EXPECT_EQ(lImage.GetAllocatedSize(), 0u);
    // A new geometry starts without offsets and field marks.
    EXPECT_EQ(lImage.GetOffsetX(), 0u);
    EXPECT_FALSE(lImage.IsInterlacedOdd());

    lImage.Detach();
    EXPECT_FALSE(lImage.IsAttached());
    // Detaching does not bring the earlier 8 x 8 image back; the image is empty until the next
    // Alloc or Attach.
    EXPECT_TRUE(lImage.IsEmpty());
    EXPECT_EQ(lImage.GetDataPointer(), nullptr);
    EXPECT_EQ(lImage.GetImageSize(), 0u);
}

TEST(LxImage, OffsetsAndFieldMarks)
{
    LxImage lImage;
    ASSERT_TRUE(lImage.Alloc(4, 4, LxPixelMono8).IsOK());
    // The offsets lie outside the 4 x 4 image and are kept as given: they are not limited by its
    // width and height.
    lImage.SetOffsetX(12);
    lImage.SetOffsetY(34);
    EXPECT_EQ(lImage.GetOffsetX(), 12u);
    EXPECT_EQ(lImage.GetOffsetY(), 34u);

    EXPECT_FALSE(lImage.IsInterlacedOdd());
    EXPECT_FALSE(lImage.IsInterlacedEven());
    lImage.SetInterlacedOdd(true);
    EXPECT_TRUE(lImage.IsInterlacedOdd());
    // A field is odd or even, never both.
    lImage.SetInterlacedEven(true);
    EXPECT_TRUE(lImage.IsInterlacedEven());
    EXPECT_FALSE(lImage.IsInterlacedOdd());
    lImage.SetInterlacedEven(false);
    EXPECT_FALSE(lImage.IsInterlacedEven());
}

TEST(LxImage, TheImageOfABufferDescribesTheBuffersMemory)
{
    LxBuffer lBuffer(LxPayloadTypeImage);
    LxImage* lImage = lBuffer.GetImage();
    ASSERT_NE(lImage, nullptr);
    // An image obtained from a buffer points back to it, whereas a free-standing one returns null.
    EXPECT_EQ(lImage->GetBuffer(), &lBuffer);
    EXPECT_TRUE(lImage->IsEmpty());

    // Alloc on the image grows the buffer and makes the image the payload.
    ASSERT_TRUE(lImage->Alloc(640, 480, LxPixelMono16).IsOK());
    EXPECT_EQ(lImage->GetDataPointer(), lBuffer.GetDataPointer());
    EXPECT_EQ(lBuffer.GetSize(), 640u * 480u * 2u);
    EXPECT_EQ(lBuffer.GetPayloadSize(), 640u * 480u * 2u);
    EXPECT_EQ(lImage->GetAllocatedSize(), lBuffer.GetSize());
    uint8_t* lMemory = lBuffer.GetDataPointer();

    // A smaller image keeps the buffer's memory.
    ASSERT_TRUE(lImage->Alloc(320, 240, LxPixelMono8).IsOK());
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);
    // The payload size follows the current image, 76800 bytes, although the memory still has room
    // for the 614400 of the first one.
    EXPECT_EQ(lBuffer.GetPayloadSize(), 320u * 240u);

    // Attach points the buffer at outside memory; nothing is copied.
    std::vector<uint8_t> lOutside(100 * 50 + 7);
    ASSERT_TRUE(lImage->Attach(lOutside.data(), 100, 50, LxPixelMono8, 0, 7).IsOK());
    EXPECT_TRUE(lImage->IsAttached());
    EXPECT_TRUE(lBuffer.IsAttached());
    EXPECT_EQ(lBuffer.GetDataPointer(), lOutside.data());
    // The buffer's size now covers the attached image with its end padding, 5007 bytes, and no
    // longer the owned memory.
    EXPECT_EQ(lBuffer.GetSize(), 100u * 50u + 7u);
    EXPECT_EQ(lImage->GetAllocatedSize(), 0u);

    // Detach releases the attachment; Alloc afterwards uses owned memory again
    // (the memory owned before is still there and large enough).
    lImage->Detach();
    EXPECT_FALSE(lBuffer.IsAttached());
    EXPECT_TRUE(lImage->IsEmpty());
    EXPECT_EQ(lBuffer.GetDataPointer(), nullptr);
    ASSERT_TRUE(lImage->Alloc(64, 64, LxPixelMono8).IsOK());
    EXPECT_EQ(lBuffer.GetDataPointer(), lMemory);
    EXPECT_FALSE(lImage->IsAttached());

    // Changing the buffer's memory directly forgets the image's geometry.
    ASSERT_TRUE(lBuffer.Alloc(16).IsOK());
    EXPECT_TRUE(lImage->IsEmpty());
}

TEST(LxImage, AllocOnTheImageOfAnAttachedBufferMovesItToOwnedMemory)
{
    std::vector<uint8_t> lOutside(4096);
    LxBuffer lBuffer;
    ASSERT_TRUE(lBuffer.Attach(lOutside.data(), static_cast<uint32_t>(lOutside.size())).IsOK());
    // The image needs 1024 bytes and the attached memory has 4096, so the move is not for lack of
    // room: Alloc does not write into memory that the buffer only borrows.
    ASSERT_TRUE(lBuffer.GetImage()->Alloc(32, 32, LxPixelMono8).IsOK());
    EXPECT_FALSE(lBuffer.IsAttached());
    EXPECT_NE(lBuffer.GetDataPointer(), lOutside.data());
    EXPECT_EQ(lBuffer.GetImage()->GetDataPointer(), lBuffer.GetDataPointer());
}

TEST(LxImage, SwapExchangesFreeStandingImagesAndRefusesTheImageOfABuffer)
{
    LxImage lFirst;
    LxImage lSecond;
    ASSERT_TRUE(lFirst.Alloc(4, 2, LxPixelMono8).IsOK());
    lFirst.SetOffsetX(3);
    uint8_t lOutside[6 * 3 * 3] = {};
    ASSERT_TRUE(lSecond.Attach(lOutside, 6, 3, LxPixelRGB8).IsOK());
    // Saved before the swap to show that the pixels change owner by pointer and are not copied.
    const uint8_t* lOwned = lFirst.GetDataPointer();
    ASSERT_TRUE(lFirst.Swap(lSecond).IsOK());
    EXPECT_EQ(lFirst.GetWidth(), 6u);
    EXPECT_EQ(lFirst.GetDataPointer(), lOutside);
    EXPECT_TRUE(lFirst.IsAttached());
    EXPECT_EQ(lSecond.GetWidth(), 4u);
    EXPECT_EQ(lSecond.GetDataPointer(), lOwned);
    // The offset travels with the geometry and the memory, and so does the attached state checked
    // above.
    EXPECT_EQ(lSecond.GetOffsetX(), 3u);

    LxBuffer lBuffer;
    ASSERT_TRUE(lBuffer.GetImage()->Alloc(2, 2, LxPixelMono8).IsOK());
    // Refused whether the buffer's image is the argument or the one called on, as a swap would
    // leave it describing memory that is not its buffer's. Both images keep their geometry.
    EXPECT_EQ(lFirst.Swap(*lBuffer.GetImage()).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lBuffer.GetImage()->Swap(lFirst).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lFirst.GetWidth(), 6u);
    EXPECT_EQ(lBuffer.GetImage()->GetWidth(), 2u);
}
