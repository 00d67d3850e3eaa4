#pragma once

#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>

class LxBuffer;

// An image: width × height pixels of one pixel type, each line followed by
// padding X bytes and the whole image by padding Y bytes. A free-standing
// image either owns its memory (Alloc) or describes memory that belongs to
// somebody else (Attach).
//
// The image of a buffer (LxBuffer::GetImage) always describes the buffer's
// memory: Alloc grows the buffer's own memory when it is too small (keeping
// it otherwise), Attach attaches the buffer to the outside memory, and both
// make the image the buffer's payload (the payload size becomes the image
// size). Detach forgets the geometry and releases an attachment of the
// buffer; memory that the buffer owns stays with the buffer.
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

    // Gives the image a new geometry in owned memory, reusing the memory it
    // already owns when that is large enough; a previous attachment is
    // forgotten. Offsets and interlaced marks start cleared. Fails with
    // INVALID_PARAMETER for a zero width or height, an unknown pixel type, a
    // non-zero aReserved or an image of 4 GiB or more, and with OUT_OF_MEMORY
    // when the memory cannot be had; the image is unchanged on failure.
    virtual LxResult Alloc(uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType, uint16_t aPaddingX = 0,
                           uint16_t aPaddingY = 0, uint32_t aReserved = 0);
    // Describes outside memory of at least GetImageSize() bytes; nothing is
    // copied and the memory must outlive the attachment. Offsets and
    // interlaced marks start cleared. Fails like Alloc, and for a null pointer.
    virtual LxResult Attach(void* aData, uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType,
                            uint16_t aPaddingX = 0, uint16_t aPaddingY = 0, uint32_t aReserved = 0);
    // Forgets the geometry and the memory (memory owned by a free-standing
    // image is freed).
    virtual void Detach();
    // True while the image describes memory that it (or its buffer) does not own.
    virtual bool IsAttached() const;
    // Forgets the geometry and frees owned memory (for the image of a buffer:
    // the buffer's memory).
    void Free();
    // Exchanges geometry, marks and memory with aOther, copying nothing.
    // Both must be free-standing: INVALID_PARAMETER (nothing exchanged) when
    // either belongs to a buffer.
    LxResult Swap(LxImage& aOther);

    // True while the image has no geometry.
    bool IsEmpty() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    LxPixelType GetPixelType() const;
    // Null while the image has no memory.
    uint8_t* GetDataPointer();
    const uint8_t* GetDataPointer() const;
    uint32_t GetBitsPerPixel() const;
    uint16_t GetPaddingX() const;
    uint16_t GetPaddingY() const;
    uint32_t GetLinePitch() const;
    uint32_t GetImageSize() const;
    // Bytes of memory the image owns (for the image of a buffer: that the
    // buffer owns); 0 when attached or empty.
    uint32_t GetAllocatedSize() const;

    uint32_t GetOffsetX() const;
    uint32_t GetOffsetY() const;
    virtual void SetOffsetX(uint32_t aOffsetX);
    virtual void SetOffsetY(uint32_t aOffsetY);

    // An interlaced field: the odd field carries frame lines 1, 3, 5, ...
    // (counting from 1), the even field lines 2, 4, 6, ... An image is at
    // most one of the two: marking it as one field clears the other mark.
    virtual bool IsInterlacedOdd() const;
    virtual bool IsInterlacedEven() const;
    void SetInterlacedOdd(bool aOdd);
    void SetInterlacedEven(bool aEven);

    // The buffer that owns this image (its image or the image of one of its
    // parts), null for a free-standing image.
    LxBuffer* GetBuffer() const;

    // Pixel type helpers, defined for every code of LxPixelType.h.
    // GetPixelSize: bits per pixel, 0 for an unknown type.
    static uint32_t GetPixelSize(LxPixelType aPixelType);
    // Bits of each colour or grey component, 0 for an unknown type.
    static uint32_t GetBitsPerComponent(LxPixelType aPixelType);
    // More than 8 bits per component.
    static bool IsPixelHighRes(LxPixelType aPixelType);
    // Several colour components per pixel (RGB, BGR, YUV). A Bayer mosaic has
    // one component per pixel and is not counted here: see IsPixelBayer.
    static bool IsPixelColor(LxPixelType aPixelType);
    static bool IsPixelBayer(LxPixelType aPixelType);
    // The standard name ("Mono8", "BayerRG12p", ...); "Unknown" otherwise.
    static LxString PixelTypeToString(LxPixelType aPixelType);
    // The code for a standard name (exact spelling), LxPixelUndefined when unknown.
    static LxPixelType PixelTypeFromString(const char* aName);

private:
    friend class LxBuffer;
    // Makes this image a view of aBuffer: its main image (aUsesBufferMemory,
    // memory always read from the buffer) or the image of a part.
    void SetBuffer(LxBuffer* aBuffer, bool aUsesBufferMemory);
    // Forgets geometry, offsets and marks, keeping any memory.
    void ClearGeometry();

    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
