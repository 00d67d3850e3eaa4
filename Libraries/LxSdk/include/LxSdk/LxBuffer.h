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
    uint32_t mOffset = 0;            // first byte of the part within the payload
    uint32_t mSize = 0;              // bytes of the part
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
// (Attach). The payload fills the first GetPayloadSize() bytes.
//
// Chunks use the GigE Vision layout: the payload is a sequence of chunks,
// each chunk's data followed by a trailer of its chunk ID and its data length
// (two big-endian 32-bit words), read from the end of the payload backwards.
// For an image payload with chunks the first chunk is the image. Chunk data
// whose lengths do not fit the payload is rejected as a whole: the buffer then
// reports no chunks and never reads outside its payload.
//
// A buffer is used by one thread at a time; ownership passes between the
// pipeline, the stream and the application (see LxPipeline).
class LXSDK_EXPORT LxBuffer
{
public:
    explicit LxBuffer(LxPayloadType aPayloadType = LxPayloadTypeImage);
    virtual ~LxBuffer();
    LxBuffer(const LxBuffer&) = delete;
    LxBuffer& operator=(const LxBuffer&) = delete;

    LxPayloadType GetPayloadType() const;
    void SetPayloadType(LxPayloadType aPayloadType);

    // Memory.
    LxResult Alloc(uint32_t aSize);
    LxResult Attach(void* aData, uint32_t aSize);
    void Detach();
    bool IsAttached() const;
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
    void SetPayloadSize(uint32_t aSize);

    // The image view of the buffer. Never null; its geometry is empty until a
    // producer or an SDK operation describes the payload.
    LxImage* GetImage();
    const LxImage* GetImage() const;
    // The parts of a multi-part payload; null unless the payload type is Multi-Part.
    ILxMultiPartContainer* GetMultiPartContainer();
    // The access unit of an H.264 payload; null unless the payload type is H.264.
    const ILxH264AccessUnit* GetH264AccessUnit() const;

    // Attributes.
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
    LxResult GetChunkIDByIndex(uint32_t aIndex, uint32_t& aID) const;
    uint32_t GetChunkSizeByIndex(uint32_t aIndex) const;
    const uint8_t* GetChunkRawDataByIndex(uint32_t aIndex) const;
    // Chunk data of the given ID, null when absent.
    const uint8_t* GetChunkRawDataByID(uint32_t aID, uint32_t* aSize = nullptr) const;

    // Producer side: marks the payload as carrying chunks (the layout is then
    // parsed on first use), or appends a chunk with its trailer after the
    // current payload and grows the payload size. AddChunk fails with
    // BUFFER_TOO_SMALL when the memory cannot hold it (nothing is written).
    void SetChunkLayout(bool aHasChunks);
    LxResult AddChunk(uint32_t aID, const void* aData, uint32_t aSize);
    // Forgets chunks, parts, the access unit and the attributes of the last
    // payload; keeps the memory and the payload type.
    void ResetPayload();

    // Producer side of a multi-part payload: appends a part that describes
    // aInfo.mSize bytes at aInfo.mOffset of the payload. Fails with
    // INVALID_PARAMETER when the part lies outside the payload or an image
    // part's geometry does not fit its size.
    LxResult AddPart(const LxMultiPartSectionInfo& aInfo);

    // An H.264 payload needs no producer call: the first GetPayloadSize()
    // bytes are the access unit's NAL units (Annex B), parsed on first use.

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
