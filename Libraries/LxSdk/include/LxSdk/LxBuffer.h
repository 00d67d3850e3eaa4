#pragma once

#include <LxSdk/ILxH264AccessUnit.h>
#include <LxSdk/ILxMultiPartContainer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPayloadType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// What a producer tells about one part of a multi-part payload.
struct LxMultiPartSectionInfo
{
    LxMultiPartDataType mDataType = LxMultiPart2DImage;
    uint32_t mOffset = 0; // first byte of the part within the payload
    uint32_t mSize = 0;   // bytes of the part
    uint32_t mSourceID = 0;
    uint32_t mDataPurposeID = 0;
    uint32_t mRegionID = 0;
    uint32_t mAdditionalZones = 0;
    uint32_t mZoneDirectionMask = 0;
    // Image geometry for image data types (ignored for the others).
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    LxPixelType mPixelType = LxPixelUndefined;
    uint32_t mOffsetX = 0;
    uint32_t mOffsetY = 0;
    uint16_t mPaddingX = 0;
};

// A buffer: a block of memory that receives one payload from a stream, with
// the payload's attributes (block ID, timestamps, operation result) and views
// of its content: the image, the chunks, the parts of a multi-part payload,
// the H.264 access unit.
//
// Memory: GetSize() bytes at GetDataPointer(), owned (Alloc) or attached
// (Attach). The payload fills the first GetPayloadSize() bytes. Memory the
// buffer owns is kept when it is large enough for a later Alloc, so refilling
// a buffer allocates nothing.
//
// Chunks use the GigE Vision layout: the payload is a sequence of chunks,
// each chunk's data followed by a trailer of its chunk ID and its data length
// (two big-endian 32-bit words), read from the end of the payload backwards.
// For an image payload with chunks the first chunk is the image. Chunk data
// whose lengths do not fit the payload is rejected as a whole: the buffer then
// reports no chunks (GetChunkLayoutResult tells why) and never reads outside
// its payload. The payloads of type Chunk Data and Extended Chunk Data always
// have this layout; an image payload has it once a producer says so
// (SetChunkLayout or AddChunk). Chunks are read on first use after the
// payload changed and kept until it changes again.
//
// A buffer is used by one thread at a time; ownership passes between the
// pipeline, the stream and the application (see LxPipeline). The views it
// hands out (image, parts, access unit) belong to the buffer and stay valid
// until its payload or memory changes.
class LXSDK_EXPORT LxBuffer
{
public:
    explicit LxBuffer(LxPayloadType aPayloadType = LxPayloadTypeImage);
    virtual ~LxBuffer();
    LxBuffer(const LxBuffer&) = delete;
    LxBuffer& operator=(const LxBuffer&) = delete;

    LxPayloadType GetPayloadType() const;
    void SetPayloadType(LxPayloadType aPayloadType);

    // Memory. Each of these forgets the payload (its size, chunks, parts and
    // image geometry) but not the attributes.
    // Gives the buffer aSize bytes of owned memory, reusing what it owns when
    // that is large enough (Alloc(0) is Free). OUT_OF_MEMORY on failure, the
    // buffer then unchanged.
    LxResult Alloc(uint32_t aSize);
    // Uses aSize bytes of outside memory, which must outlive the attachment.
    // INVALID_PARAMETER for null memory or a zero size.
    LxResult Attach(void* aData, uint32_t aSize);
    // Forgets attached memory; the buffer then has none until Alloc or Attach.
    void Detach();
    bool IsAttached() const;
    // Releases all memory, owned or attached.
    void Free();
    uint8_t* GetDataPointer();
    const uint8_t* GetDataPointer() const;
    // Bytes of memory the buffer has.
    uint32_t GetSize() const;
    // Bytes the last payload needed (may exceed GetSize() for a buffer too small).
    uint32_t GetRequiredSize() const;
    // Bytes actually received for the last payload.
    uint32_t GetAcquiredSize() const;
    // Bytes of payload: the image or data followed by any chunks.
    uint32_t GetPayloadSize() const;
    void SetRequiredSize(uint32_t aSize);
    void SetAcquiredSize(uint32_t aSize);
    // Values beyond GetSize() are cut to GetSize(): a payload never extends
    // past the memory.
    void SetPayloadSize(uint32_t aSize);

    // The image view of the buffer. Never null; its geometry is empty until a
    // producer or an SDK operation describes the payload (see LxImage for how
    // the image of a buffer uses the buffer's memory).
    LxImage* GetImage();
    const LxImage* GetImage() const;
    // The parts of a multi-part payload; null unless the payload type is Multi-Part.
    ILxMultiPartContainer* GetMultiPartContainer();
    // The access unit of an H.264 payload (the first GetPayloadSize() bytes,
    // Annex B); null unless the payload type is H.264.
    const ILxH264AccessUnit* GetH264AccessUnit() const;

    // Attributes.
    // The block ID as the stream delivered it: 16 bits wide unless IsExtendedID.
    uint64_t GetBlockID() const;
    void SetBlockID(uint64_t aBlockID);
    // True when block IDs are 64 bits wide (GigE Vision 2 extended IDs).
    bool IsExtendedID() const;
    void SetExtendedID(bool aExtended);
    uint64_t GetTimestamp() const;
    LxResult SetTimestamp(uint64_t aTimestamp);
    uint64_t GetDuration() const;
    LxResult SetDuration(uint64_t aDuration);
    // When the payload arrived, in microseconds (0: not known).
    uint64_t GetReceptionTime() const;
    void SetReceptionTime(uint64_t aMicroseconds);
    const LxResult& GetOperationResult() const;
    void SetOperationResult(const LxResult& aResult);

    // Chunks (see the layout above).
    bool HasChunks() const;
    uint32_t GetChunkCount() const;
    // INVALID_PARAMETER for an index out of range (aID is then unchanged).
    LxResult GetChunkIDByIndex(uint32_t aIndex, uint32_t& aID) const;
    // 0 for an index out of range.
    uint32_t GetChunkSizeByIndex(uint32_t aIndex) const;
    // Null for an index out of range.
    const uint8_t* GetChunkRawDataByIndex(uint32_t aIndex) const;
    // Data of the first chunk of the given ID, null when absent.
    const uint8_t* GetChunkRawDataByID(uint32_t aID, uint32_t* aSize = nullptr) const;
    // OK when the payload has no chunk layout or a valid one; INVALID_DATA
    // with a description when its chunk lengths do not fit the payload.
    LxResult GetChunkLayoutResult() const;

    // Producer side of chunks.
    // Says whether the payload carries chunks (for an image payload; chunk
    // data payloads always do).
    void SetChunkLayout(bool aHasChunks);
    // Appends a chunk of aSize bytes from aData with its trailer after the
    // current payload and grows the payload size.
    LxResult AddChunk(uint32_t aID, const void* aData, uint32_t aSize);
    // Appends the trailer that makes the payload bytes written since the last
    // chunk (or since the start of the payload) a chunk of aID: for data
    // written in place, typically the image of an image payload with chunks.
    LxResult AddChunkTrailer(uint32_t aID);
    // Both fail with BUFFER_TOO_SMALL when the memory cannot hold the
    // addition (nothing is written), and set the chunk layout.

    // Forgets the payload (sizes, chunks, parts, image geometry, the access
    // unit) and resets the attributes; keeps the memory and the payload type.
    void ResetPayload();

    // Producer side of a multi-part payload: appends a part that describes
    // aInfo.mSize bytes at aInfo.mOffset of the payload. Fails with
    // STATE_ERROR unless the payload type is Multi-Part, and with
    // INVALID_PARAMETER when the part lies outside the payload or an image
    // part's geometry is invalid or larger than the part.
    LxResult AddPart(const LxMultiPartSectionInfo& aInfo);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
