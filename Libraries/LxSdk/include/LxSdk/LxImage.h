#pragma once

#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>

class LxBuffer;

// An image: width × height pixels of one pixel type, each line followed by
// padding X bytes and the whole image by padding Y bytes. It either owns its
// memory (Alloc) or describes memory that belongs to somebody else (Attach).
//
// Memory layout: line y starts at GetDataPointer() + y * GetLinePitch(), with
// GetLinePitch() = GetWidth() * GetBitsPerPixel() / 8 (rounded up) + padding X.
// GetImageSize() = GetLinePitch() * GetHeight() + padding Y.
//
// An image is used by one thread at a time.
class LXSDK_EXPORT LxImage
{
public:
    LxImage();
    virtual ~LxImage();
    LxImage(const LxImage&) = delete;
    LxImage& operator=(const LxImage&) = delete;

    // Allocates (or reuses, when large enough) owned memory for the geometry;
    // a previously attached memory is forgotten. aReserved must be 0.
    virtual LxResult Alloc(uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType, uint16_t aPaddingX = 0,
                           uint16_t aPaddingY = 0, uint32_t aReserved = 0);
    // Describes outside memory; nothing is copied and the memory must outlive
    // the attachment. Fails for a null pointer, a zero size or an unknown pixel type.
    virtual LxResult Attach(void* aData, uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType,
                            uint16_t aPaddingX = 0, uint16_t aPaddingY = 0, uint32_t aReserved = 0);
    // Forgets the geometry and the memory (owned memory is freed).
    virtual void Detach();
    virtual bool IsAttached() const;
    // Frees owned memory and clears the geometry.
    void Free();

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    LxPixelType GetPixelType() const;
    uint8_t* GetDataPointer();
    const uint8_t* GetDataPointer() const;
    uint32_t GetBitsPerPixel() const;
    uint16_t GetPaddingX() const;
    uint16_t GetPaddingY() const;
    uint32_t GetLinePitch() const;
    uint32_t GetImageSize() const;
    // Bytes of owned memory (0 when attached or empty).
    uint32_t GetAllocatedSize() const;

    uint32_t GetOffsetX() const;
    uint32_t GetOffsetY() const;
    virtual void SetOffsetX(uint32_t aOffsetX);
    virtual void SetOffsetY(uint32_t aOffsetY);

    // An interlaced field: the odd field carries frame lines 1, 3, 5, ...
    // (counting from 1), the even field lines 2, 4, 6, ...
    virtual bool IsInterlacedOdd() const;
    virtual bool IsInterlacedEven() const;
    void SetInterlacedOdd(bool aOdd);
    void SetInterlacedEven(bool aEven);

    // The buffer that owns this image, null for a free-standing image.
    LxBuffer* GetBuffer() const;

    // Pixel type helpers. GetPixelSize: bits per pixel (0 for an unknown type).
    static uint32_t GetPixelSize(LxPixelType aPixelType);
    static uint32_t GetBitsPerComponent(LxPixelType aPixelType);
    // More than 8 bits per component.
    static bool IsPixelHighRes(LxPixelType aPixelType);
    static bool IsPixelColor(LxPixelType aPixelType);
    static bool IsPixelBayer(LxPixelType aPixelType);
    // The standard name ("Mono8", "BayerRG12p", ...); "Unknown" otherwise.
    static LxString PixelTypeToString(LxPixelType aPixelType);
    // The code for a standard name, LxPixelUndefined when unknown.
    static LxPixelType PixelTypeFromString(const char* aName);

private:
    friend class LxBuffer;
    void SetBuffer(LxBuffer* aBuffer);

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
