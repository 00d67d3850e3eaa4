/*
 * Keeps the geometry of an image together with its pixel memory and answers questions about pixel
 * types from one table. The memory is either a block the image owns, a block of the caller, or the
 * memory of an LxBuffer, to which the memory operations are then passed on. Alloc and Attach put a
 * new geometry through the same checks before they change anything, then secure the memory and
 * store the geometry last. Sizes and pitches are not stored but worked out from the geometry on
 * request.
 */
#include <LxSdk/LxImage.h>

#include <LxSdk/LxBuffer.h>

#include "Types/PixelMemory.h"

#include <cstring>
#include <limits>
#include <utility>

namespace
{

struct PixelTypeInfo
{
    LxPixelType mCode;
    const char* mName;
    // Depth of one sample, not its storage: Mono10 has 10 here although its samples sit in 16-bit
    // words.
    uint32_t mBitsPerComponent;
    bool mBayer;
};

// Every pixel type the SDK knows, with its standard name. The bits per pixel
// are not listed: they are part of the code itself (bits 16 to 23).
constexpr PixelTypeInfo kPixelTypes[] = {
    {LxPixelMono8, "Mono8", 8, false},
    {LxPixelMono10, "Mono10", 10, false},
    {LxPixelMono10Packed, "Mono10Packed", 10, false},
    {LxPixelMono12, "Mono12", 12, false},
    {LxPixelMono12Packed, "Mono12Packed", 12, false},
    {LxPixelMono14, "Mono14", 14, false},
    {LxPixelMono16, "Mono16", 16, false},
    {LxPixelMono10p, "Mono10p", 10, false},
    {LxPixelMono12p, "Mono12p", 12, false},

    {LxPixelBayerGR8, "BayerGR8", 8, true},
    {LxPixelBayerRG8, "BayerRG8", 8, true},
    {LxPixelBayerGB8, "BayerGB8", 8, true},
    {LxPixelBayerBG8, "BayerBG8", 8, true},
    {LxPixelBayerGR10, "BayerGR10", 10, true},
    {LxPixelBayerRG10, "BayerRG10", 10, true},
    {LxPixelBayerGB10, "BayerGB10", 10, true},
    {LxPixelBayerBG10, "BayerBG10", 10, true},
    {LxPixelBayerGR12, "BayerGR12", 12, true},
    {LxPixelBayerRG12, "BayerRG12", 12, true},
    {LxPixelBayerGB12, "BayerGB12", 12, true},
    {LxPixelBayerBG12, "BayerBG12", 12, true},
    {LxPixelBayerGR16, "BayerGR16", 16, true},
    {LxPixelBayerRG16, "BayerRG16", 16, true},
    {LxPixelBayerGB16, "BayerGB16", 16, true},
    {LxPixelBayerBG16, "BayerBG16", 16, true},
    {LxPixelBayerGR10Packed, "BayerGR10Packed", 10, true},
    {LxPixelBayerRG10Packed, "BayerRG10Packed", 10, true},
    {LxPixelBayerGB10Packed, "BayerGB10Packed", 10, true},
    {LxPixelBayerBG10Packed, "BayerBG10Packed", 10, true},
    {LxPixelBayerGR12Packed, "BayerGR12Packed", 12, true},
    {LxPixelBayerRG12Packed, "BayerRG12Packed", 12, true},
    {LxPixelBayerGB12Packed, "BayerGB12Packed", 12, true},
    {LxPixelBayerBG12Packed, "BayerBG12Packed", 12, true},
    {LxPixelBayerBG10p, "BayerBG10p", 10, true},
    {LxPixelBayerBG12p, "BayerBG12p", 12, true},
    {LxPixelBayerGB10p, "BayerGB10p", 10, true},
    {LxPixelBayerGB12p, "BayerGB12p", 12, true},
    {LxPixelBayerGR10p, "BayerGR10p", 10, true},
    {LxPixelBayerGR12p, "BayerGR12p", 12, true},
    {LxPixelBayerRG10p, "BayerRG10p", 10, true},
    {LxPixelBayerRG12p, "BayerRG12p", 12, true},

    {LxPixelRGB8, "RGB8", 8, false},
    {LxPixelBGR8, "BGR8", 8, false},
    {LxPixelRGBa8, "RGBa8", 8, false},
    {LxPixelBGRa8, "BGRa8", 8, false},
    {LxPixelRGB10, "RGB10", 10, false},
    {LxPixelRGB12, "RGB12", 12, false},
    {LxPixelRGB16, "RGB16", 16, false},

    {LxPixelYCbCr422_8, "YCbCr422_8", 8, false},
    {LxPixelYCbCr422_8_CbYCrY, "YCbCr422_8_CbYCrY", 8, false},
    {LxPixelYUV422_8, "YUV422_8", 8, false},
    {LxPixelYUV422_8_UYVY, "YUV422_8_UYVY", 8, false},
};

// Linear search that returns a pointer into the constant table, so the result stays valid. Null
// means the code is not listed, which the callers use as their test for an unknown type.
const PixelTypeInfo* FindPixelType(LxPixelType aPixelType)
{
    for (const PixelTypeInfo& lInfo : kPixelTypes)
    {
        if (lInfo.mCode == aPixelType)
        {
            return &lInfo;
        }
    }
    return nullptr;
}

constexpr uint32_t kColourFlag = 0x02000000;

// The defaults describe an empty image. Alloc and Attach fill this by position, so reordering
// members of the same type would swap their values without a compile error.
struct Geometry
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    LxPixelType mPixelType = LxPixelUndefined;
    // Bytes after every line, counted in the line pitch.
    uint16_t mPaddingX = 0;
    // Bytes, not lines, added once after the last line.
    uint16_t mPaddingY = 0;
};

// Sizes are worked out in 64 bits from 32-bit and 16-bit parts: a line is at
// most 2^32 pixels of at most 255 bits plus 2^16 bytes of padding, so the
// line pitch always fits, but the pitch times the height may not. Every
// product is therefore checked: a geometry whose size does not fit 64 bits is
// treated as the impossible size it is, never as the wrapped small one.
constexpr uint64_t kImpossibleSize = std::numeric_limits<uint64_t>::max();

uint64_t LinePitchOf(const Geometry& aGeometry)
{
    // Bits are rounded up to whole bytes per line before the padding: 5 pixels of 10 bits are 50
    // bits, (50 + 7) / 8 = 7 bytes, and with 2 bytes of padding the pitch is 9.
    const uint64_t lBits = uint64_t{aGeometry.mWidth} * LxImage::GetPixelSize(aGeometry.mPixelType);
    return (lBits + 7) / 8 + aGeometry.mPaddingX;
}

uint64_t ImageSizeOf(const Geometry& aGeometry)
{
    const uint64_t lPitch = LinePitchOf(aGeometry);
    // Tests pitch * height + padding against the 64-bit limit by dividing, since the product
    // itself could wrap. The height is compared with 0 first to keep the division valid.
    if (aGeometry.mHeight != 0 && lPitch > (kImpossibleSize - aGeometry.mPaddingY) / aGeometry.mHeight)
    {
        return kImpossibleSize;
    }
    return lPitch * aGeometry.mHeight + aGeometry.mPaddingY;
}

// The checks shared by Alloc and Attach: a geometry the SDK can describe
// whose size fits the 32-bit sizes of images and buffers.
LxResult CheckGeometry(const Geometry& aGeometry, uint32_t aReserved)
{
    if (aGeometry.mWidth == 0 || aGeometry.mHeight == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("An image needs a width and a height of at least 1."));
    }
    // GetPixelSize returns 0 for a type that is not in the table.
    if (LxImage::GetPixelSize(aGeometry.mPixelType) == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("Unknown pixel type."));
    }
    if (aReserved != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("The reserved argument must be 0."));
    }
    // Also catches kImpossibleSize. This limit is what lets Alloc, Attach and the size getters
    // cast to 32 bits without loss.
    if (ImageSizeOf(aGeometry) > std::numeric_limits<uint32_t>::max())
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("The image would need 4 GiB or more."));
    }
    return LxResult();
}

} // namespace

// Outside buffer mode the state follows from two members: mData equal to mOwned.get() is owned
// memory, mData set with mOwned null is attached memory, both null is no memory. In buffer mode
// Alloc, Attach and Detach leave these members alone.
struct LxImage::Impl
{
    Geometry mGeometry;
    uint32_t mOffsetX = 0;
    uint32_t mOffsetY = 0;
    bool mInterlacedOdd = false;
    bool mInterlacedEven = false;

    // Not owned. It can be set while mUsesBufferMemory is false; the image then manages its own
    // memory but still cannot be swapped.
    LxBuffer* mBuffer = nullptr;
    // The main image of a buffer reads its memory from the buffer every time,
    // so that it follows the buffer's memory wherever it goes.
    bool mUsesBufferMemory = false;

    // Memory of a free-standing image or of a part image.
    uint8_t* mData = nullptr;
    LxSdkLib::PixelMemory mOwned;
    // Capacity of mOwned, which can exceed the image size after a smaller Alloc.
    uint32_t mOwnedSize = 0;

    // Resets the offsets and interlace flags too, so callers have to set those after Alloc or
    // Attach, not before.
    void SetGeometry(const Geometry& aGeometry)
    {
        mGeometry = aGeometry;
        mOffsetX = 0;
        mOffsetY = 0;
        mInterlacedOdd = false;
        mInterlacedEven = false;
    }
};

LxImage::LxImage() : mImpl(std::make_unique<Impl>()) {}

// Defined here because destroying mImpl needs the complete Impl type.
LxImage::~LxImage() = default;

// Memory that is large enough is reused and not cleared: after 300000 bytes, an image of 70000
// keeps the same block and its old contents.
LxResult LxImage::Alloc(uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType, uint16_t aPaddingX,
                        uint16_t aPaddingY, uint32_t aReserved)
{
    const Geometry lGeometry{aWidth, aHeight, aPixelType, aPaddingX, aPaddingY};
    LxResult lResult = CheckGeometry(lGeometry, aReserved);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    const auto lSize = static_cast<uint32_t>(ImageSizeOf(lGeometry));

    if (mImpl->mUsesBufferMemory)
    {
        LxBuffer* lBuffer = mImpl->mBuffer;
        // Attached memory is replaced even when it is large enough, so the image does not settle
        // in a block that belongs to the caller.
        if (lBuffer->IsAttached() || lBuffer->GetSize() < lSize)
        {
            // Replacing the buffer's memory clears this image's geometry; it
            // is set again below.
            lResult = lBuffer->Alloc(lSize);
            if (lResult.IsFailure())
            {
                return lResult;
            }
        }
        mImpl->SetGeometry(lGeometry);
        lBuffer->SetPayloadSize(lSize);
        return lResult;
    }

    // Attach sets mOwnedSize to 0 and a checked size is at least 1, so an attached image always
    // gets a new block here.
    if (mImpl->mOwnedSize < lSize)
    {
        // The new block is obtained before the old one is given up: on failure the image keeps its
        // memory and geometry. Both blocks exist for a moment.
        LxSdkLib::PixelMemory lMemory = LxSdkLib::AllocatePixelMemory(lSize);
        if (!lMemory)
        {
            return LxResult(LxResult::OUT_OF_MEMORY, LxString("Cannot allocate the memory of the image."));
        }
        mImpl->mOwned = std::move(lMemory);
        mImpl->mOwnedSize = lSize;
    }
    mImpl->mData = mImpl->mOwned.get();
    mImpl->SetGeometry(lGeometry);
    return lResult;
}

// Copies nothing. The caller keeps ownership and must provide at least pitch * height + aPaddingY
// bytes for as long as the image uses them; without a length argument this cannot be checked here.
LxResult LxImage::Attach(void* aData, uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType,
                         uint16_t aPaddingX, uint16_t aPaddingY, uint32_t aReserved)
{
    if (aData == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("Cannot attach an image to null memory."));
    }
    const Geometry lGeometry{aWidth, aHeight, aPixelType, aPaddingX, aPaddingY};
    LxResult lResult = CheckGeometry(lGeometry, aReserved);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    const auto lSize = static_cast<uint32_t>(ImageSizeOf(lGeometry));

    if (mImpl->mUsesBufferMemory)
    {
        LxBuffer* lBuffer = mImpl->mBuffer;
        lResult = lBuffer->Attach(aData, lSize);
        if (lResult.IsFailure())
        {
            return lResult;
        }
        // Set after the buffer call, as in Alloc, because replacing the buffer's memory clears the
        // geometry.
        mImpl->SetGeometry(lGeometry);
        lBuffer->SetPayloadSize(lSize);
        return lResult;
    }

    // Releases the image's own block, so aData must not point into it.
    mImpl->mOwned.reset();
    mImpl->mOwnedSize = 0;
    mImpl->mData = static_cast<uint8_t*>(aData);
    mImpl->SetGeometry(lGeometry);
    return lResult;
}

// Without buffer memory this drops an owned block as well as an attached one, which is why Free
// can rely on it. In buffer mode a buffer with memory of its own keeps it and only the geometry is
// cleared.
void LxImage::Detach()
{
    mImpl->SetGeometry(Geometry{});
    if (mImpl->mUsesBufferMemory)
    {
        if (mImpl->mBuffer->IsAttached())
        {
            mImpl->mBuffer->Detach();
        }
        return;
    }
    mImpl->mOwned.reset();
    mImpl->mOwnedSize = 0;
    mImpl->mData = nullptr;
}

bool LxImage::IsAttached() const
{
    if (mImpl->mUsesBufferMemory)
    {
        return mImpl->mBuffer->IsAttached();
    }
    return mImpl->mData != nullptr && mImpl->mOwned == nullptr;
}

void LxImage::Free()
{
    if (mImpl->mUsesBufferMemory)
    {
        mImpl->mBuffer->Free();
        return;
    }
    Detach();
}

// Exchanges the whole Impl, so geometry, offsets and flags move with the memory and no pixels are
// copied. An image tied to a buffer is refused because its mBuffer link would move along.
LxResult LxImage::Swap(LxImage& aOther)
{
    if (mImpl->mBuffer != nullptr || aOther.mImpl->mBuffer != nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("Only free-standing images exchange their memory"));
    }
    std::swap(mImpl, aOther.mImpl);
    return LxResult();
}

bool LxImage::IsEmpty() const
{
    // The width alone decides: CheckGeometry refuses a width of 0, and a cleared geometry has it.
    // An empty image may still have memory.
    return mImpl->mGeometry.mWidth == 0;
}

uint32_t LxImage::GetWidth() const
{
    return mImpl->mGeometry.mWidth;
}

uint32_t LxImage::GetHeight() const
{
    return mImpl->mGeometry.mHeight;
}

LxPixelType LxImage::GetPixelType() const
{
    return mImpl->mGeometry.mPixelType;
}

uint8_t* LxImage::GetDataPointer()
{
    if (mImpl->mUsesBufferMemory)
    {
        return mImpl->mBuffer->GetDataPointer();
    }
    return mImpl->mData;
}

const uint8_t* LxImage::GetDataPointer() const
{
    if (mImpl->mUsesBufferMemory)
    {
        // mBuffer points to a non-const buffer even in a const method; the cast selects the const
        // overload.
        return static_cast<const LxBuffer*>(mImpl->mBuffer)->GetDataPointer();
    }
    return mImpl->mData;
}

uint32_t LxImage::GetBitsPerPixel() const
{
    return GetPixelSize(mImpl->mGeometry.mPixelType);
}

uint16_t LxImage::GetPaddingX() const
{
    return mImpl->mGeometry.mPaddingX;
}

uint16_t LxImage::GetPaddingY() const
{
    return mImpl->mGeometry.mPaddingY;
}

uint32_t LxImage::GetLinePitch() const
{
    // The pitch fits 32 bits because it cannot exceed the checked image size when the height is at
    // least 1.
    return IsEmpty() ? 0 : static_cast<uint32_t>(LinePitchOf(mImpl->mGeometry));
}

uint32_t LxImage::GetImageSize() const
{
    return IsEmpty() ? 0 : static_cast<uint32_t>(ImageSizeOf(mImpl->mGeometry));
}

// Capacity rather than image size, and 0 for attached memory.
uint32_t LxImage::GetAllocatedSize() const
{
    if (mImpl->mUsesBufferMemory)
    {
        return mImpl->mBuffer->IsAttached() ? 0 : mImpl->mBuffer->GetSize();
    }
    return mImpl->mData != nullptr ? mImpl->mOwnedSize : 0;
}

uint32_t LxImage::GetOffsetX() const
{
    return mImpl->mOffsetX;
}

uint32_t LxImage::GetOffsetY() const
{
    return mImpl->mOffsetY;
}

void LxImage::SetOffsetX(uint32_t aOffsetX)
{
    // Only stored: neither the data pointer nor the size depends on the offsets.
    mImpl->mOffsetX = aOffsetX;
}

void LxImage::SetOffsetY(uint32_t aOffsetY)
{
    mImpl->mOffsetY = aOffsetY;
}

bool LxImage::IsInterlacedOdd() const
{
    return mImpl->mInterlacedOdd;
}

bool LxImage::IsInterlacedEven() const
{
    return mImpl->mInterlacedEven;
}

void LxImage::SetInterlacedOdd(bool aOdd)
{
    mImpl->mInterlacedOdd = aOdd;
    // At most one of the two flags is set. Clearing one leaves the other as it is, so both can be
    // false.
    if (aOdd)
    {
        mImpl->mInterlacedEven = false;
    }
}

void LxImage::SetInterlacedEven(bool aEven)
{
    mImpl->mInterlacedEven = aEven;
    if (aEven)
    {
        mImpl->mInterlacedOdd = false;
    }
}

LxBuffer* LxImage::GetBuffer() const
{
    return mImpl->mBuffer;
}

// aUsesBufferMemory needs a non-null aBuffer, which the other methods then dereference unchecked.
// Geometry and memory already held are not touched.
void LxImage::SetBuffer(LxBuffer* aBuffer, bool aUsesBufferMemory)
{
    mImpl->mBuffer = aBuffer;
    mImpl->mUsesBufferMemory = aUsesBufferMemory;
}

// Unlike Detach, leaves the memory in place.
void LxImage::ClearGeometry()
{
    mImpl->SetGeometry(Geometry{});
}

uint32_t LxImage::GetPixelSize(LxPixelType aPixelType)
{
    // A listed code starting 0x010C gives 0x010C after the shift and 0x0C, 12 bits, after the
    // mask. The lookup comes first so that an unlisted code yields 0 instead of whatever its bits
    // hold.
    return FindPixelType(aPixelType) != nullptr ? (aPixelType >> 16) & 0xFF : 0;
}

uint32_t LxImage::GetBitsPerComponent(LxPixelType aPixelType)
{
    const PixelTypeInfo* lInfo = FindPixelType(aPixelType);
    return lInfo != nullptr ? lInfo->mBitsPerComponent : 0;
}

bool LxImage::IsPixelHighRes(LxPixelType aPixelType)
{
    // Judged per component, so RGB8 is not high resolution despite its three components. Unknown
    // types count as 0 bits and give false.
    return GetBitsPerComponent(aPixelType) > 8;
}

bool LxImage::IsPixelColor(LxPixelType aPixelType)
{
    return FindPixelType(aPixelType) != nullptr && (aPixelType & kColourFlag) != 0;
}

bool LxImage::IsPixelBayer(LxPixelType aPixelType)
{
    const PixelTypeInfo* lInfo = FindPixelType(aPixelType);
    return lInfo != nullptr && lInfo->mBayer;
}

LxString LxImage::PixelTypeToString(LxPixelType aPixelType)
{
    const PixelTypeInfo* lInfo = FindPixelType(aPixelType);
    // "Unknown" is not a name in the table, so PixelTypeFromString turns it into LxPixelUndefined.
    return LxString(lInfo != nullptr ? lInfo->mName : "Unknown");
}

LxPixelType LxImage::PixelTypeFromString(const char* aName)
{
    if (aName == nullptr)
    {
        return LxPixelUndefined;
    }
    for (const PixelTypeInfo& lInfo : kPixelTypes)
    {
        // Exact, case-sensitive match: "mono8" is not found.
        if (std::strcmp(lInfo.mName, aName) == 0)
        {
            return lInfo.mCode;
        }
    }
    return LxPixelUndefined;
}
