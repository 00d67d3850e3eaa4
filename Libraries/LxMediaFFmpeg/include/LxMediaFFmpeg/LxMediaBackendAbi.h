#pragma once

// The C interface of the media backend, a shared object of the project that
// holds every call into FFmpeg. The libraries that record, decode or encode
// load it on first use (see LxMediaBackendLoader.h), so that they load and
// work without FFmpeg installed; only recording, decoding and encoding then
// answer that they are not supported.
//
// The backend exports one function, LX_MEDIA_BACKEND_ENTRY_NAME, that returns
// the table of operations for the interface version the caller was built
// with, or null when it does not implement that version. The table only grows
// at its end; mStructSize tells how much of it the backend fills.
//
// Error codes are FFmpeg's: 0 or positive is success, a negative value is an
// AVERROR code whose text GetErrorText gives. Operations that fail at a step
// of their own report that step's call as text through aFailedCall (a static
// string, never freed), so that the caller can log which call failed.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LX_MEDIA_BACKEND_ABI_VERSION 3u
#define LX_MEDIA_BACKEND_ENTRY_NAME "LxMediaBackendGetApi"
#if defined(_WIN32)
#define LX_MEDIA_BACKEND_FILE_NAME "LxMediaFFmpeg.dll"
#else
#define LX_MEDIA_BACKEND_FILE_NAME "libLxMediaFFmpeg.so"
#endif

// FFmpeg's codes that the backend's callers tell apart (AVERROR_EOF,
// AVERROR_DECODER_NOT_FOUND, AVERROR(ENOMEM)); the backend checks that they
// are FFmpeg's.
#define LX_MEDIA_ERROR_EOF (-0x20464F45)
#define LX_MEDIA_ERROR_DECODER_NOT_FOUND (-0x434544F8)
#define LX_MEDIA_ERROR_NO_MEMORY (-12)

// An H.264 encoder feeding an MP4 file.
typedef struct LxMediaRecorder LxMediaRecorder;
// An H.264 encoder producing one Annex B access unit per frame.
typedef struct LxMediaEncoder LxMediaEncoder;
// An H.264 decoder producing pictures in YUYV (bytes Y0 U Y1 V).
typedef struct LxMediaDecoder LxMediaDecoder;
// The H.264 stream of an MP4 file, read one access unit at a time.
typedef struct LxMediaReader LxMediaReader;

typedef struct LxMediaEncoderSettings
{
    uint32_t mWidth;            // pixels; BGRa input of this size
    uint32_t mHeight;
    uint32_t mRateNumerator;    // declared frame rate
    uint32_t mRateDenominator;
    uint32_t mAvgBitrate;       // bits per second; 0 selects constant quality
    const char* mPreset;        // x264 preset name, null for the encoder's default
    const char* mTune;          // x264 tune name, null for none
    int32_t mKeyFrameInterval;  // frames between key frames, -1 for the encoder's default
    uint32_t mMaxBFrames;       // 0: every frame is shown in the order it was encoded
    uint32_t mMp4Layout;        // recorders only: LX_MEDIA_MP4_LAYOUT_...
    uint32_t mQueueDepth;       // recorders only: converted frames that may wait for the
                                // recorder's encoding thread; 0 encodes in RecorderWrite
} LxMediaEncoderSettings;

// The deepest queue a recorder takes (each place holds one 4:2:0 picture).
#define LX_MEDIA_RECORDER_MAX_QUEUE_DEPTH 16u

// The sample index at the end of the file, written when the recording ends.
#define LX_MEDIA_MP4_LAYOUT_STANDARD 0u
// An empty index up front, then one fragment per key frame or per half
// second, whichever comes first, from an encoder that holds no frame back:
// readable up to less than a second before its end however the recording ends.
#define LX_MEDIA_MP4_LAYOUT_FRAGMENTED 1u

// One encoded access unit, valid until the next call on its encoder (or reader).
typedef struct LxMediaPacket
{
    const uint8_t* mData;
    uint32_t mSize;             // 0 when the encoder produced nothing yet
    int32_t mKeyFrame;
} LxMediaPacket;

// What the decoder produced for its current picture.
typedef struct LxMediaPictureInfo
{
    uint32_t mCodedWidth;       // size of the decoded picture before cropping
    uint32_t mCodedHeight;
    int64_t mTime;              // as given with the access unit (100-ns units)
    int64_t mDuration;
    int32_t mMoreWaiting;       // another picture is ready behind this one
} LxMediaPictureInfo;

// The current picture in its own three planes of 8-bit 4:2:0 YCbCr (studio
// range), at its coded size; valid until the next call on its decoder.
typedef struct LxMediaPlanes
{
    const uint8_t* mData[3];    // Y, Cb, Cr
    uint32_t mStride[3];
    uint32_t mWidth;
    uint32_t mHeight;
} LxMediaPlanes;

// A rectangle of the current picture in YUYV, valid until the next call on
// its decoder.
typedef struct LxMediaPicture
{
    const uint8_t* mData;
    uint32_t mStride;           // bytes from one line to the next
    uint32_t mWidth;
    uint32_t mHeight;
} LxMediaPicture;

typedef struct LxMediaBackendApi
{
    uint32_t mAbiVersion;
    uint32_t mStructSize;

    // Start-up checks that an H.264 encoder, the H.264 decoder and the MP4
    // multiplexer are present and counts the start; every successful
    // Startup is matched by one Shutdown. Shutdown without a matching
    // Startup fails with AVERROR(EINVAL).
    int32_t (*Startup)(void);
    int32_t (*Shutdown)(void);
    uint32_t (*GetStartupCount)(void);
    // Writes the zero-terminated text of an error code (av_strerror).
    void (*GetErrorText)(int32_t aCode, char* aText, uint32_t aTextSize);

    // Prepares encoder and multiplexer, then creates the file. On failure
    // nothing stays open; a file exists only when the failure came after
    // its creation (it is then the caller's to remove).
    int32_t (*RecorderCreate)(const char* aFileName, const LxMediaEncoderSettings* aSettings,
                              LxMediaRecorder** aRecorder, const char** aFailedCall);
    // Encodes one BGRa frame (lines aStride bytes apart, first line at the
    // top) shown from aTime for aDuration, both in 100-ns units. Times that do
    // not increase are moved just after the previous frame, as the file
    // format requires. The frame is read before the call returns. With a
    // queue, the frame is converted here and encoded on the recorder's own
    // thread, and the call answers with the first failure of a frame before
    // it that was not reported yet (this frame is queued all the same);
    // without one, with this frame's own result.
    int32_t (*RecorderWrite)(LxMediaRecorder* aRecorder, const uint8_t* aBgra, uint32_t aStride, int64_t aTime,
                             int64_t aDuration, const char** aFailedCall);
    // Drains the queue and the encoder, completes and closes the file.
    // Whatever it answers, the file is closed afterwards.
    int32_t (*RecorderFinish)(LxMediaRecorder* aRecorder, const char** aFailedCall);
    // Releases a recorder, finished or not; null is fine.
    void (*RecorderDestroy)(LxMediaRecorder* aRecorder);

    int32_t (*EncoderCreate)(const LxMediaEncoderSettings* aSettings, LxMediaEncoder** aEncoder,
                             const char** aFailedCall);
    // Encodes one BGRa frame into aPacket (which stays empty while the
    // encoder holds the frame back).
    int32_t (*EncoderEncode)(LxMediaEncoder* aEncoder, const uint8_t* aBgra, uint32_t aStride, LxMediaPacket* aPacket,
                             const char** aFailedCall);
    void (*EncoderDestroy)(LxMediaEncoder* aEncoder);

    // aLowLatency: every picture comes out as soon as its access unit went
    // in (no frame threads); otherwise pictures come out some access units
    // later and decoding runs on several threads.
    int32_t (*DecoderCreate)(uint32_t aCodedWidth, uint32_t aCodedHeight, int32_t aLowLatency,
                             LxMediaDecoder** aDecoder, const char** aFailedCall);
    // Hands one access unit (Annex B) to the decoder, copied before the call
    // returns. aSize 0 ends the stream: the pictures held back become
    // available, and Flush must run before the next stream.
    int32_t (*DecoderSend)(LxMediaDecoder* aDecoder, const uint8_t* aData, uint32_t aSize, int64_t aTime,
                           int64_t aDuration);
    // Makes the next picture current. AVERROR(EAGAIN) or AVERROR_EOF: no picture.
    int32_t (*DecoderReceive)(LxMediaDecoder* aDecoder, LxMediaPictureInfo* aInfo);
    // Converts a rectangle of the current picture to YUYV. AVERROR(ERANGE)
    // when it does not lie inside the picture, AVERROR(EINVAL) when there is
    // no current picture.
    int32_t (*DecoderMapPicture)(LxMediaDecoder* aDecoder, uint32_t aLeft, uint32_t aTop, uint32_t aWidth,
                                 uint32_t aHeight, LxMediaPicture* aPicture);
    // Drops every access unit and picture held and starts a new stream.
    int32_t (*DecoderFlush)(LxMediaDecoder* aDecoder);
    void (*DecoderDestroy)(LxMediaDecoder* aDecoder);
    // The planes of the current picture, without copying, when it is 8-bit
    // 4:2:0 in studio range; AVERROR(ENOSYS) for any other form (DecoderMapPicture
    // then converts it), AVERROR(EINVAL) when there is no current picture.
    int32_t (*DecoderGetPlanes)(LxMediaDecoder* aDecoder, LxMediaPlanes* aPlanes);

    // Opens an MP4 file for its H.264 video stream.
    // LX_MEDIA_ERROR_DECODER_NOT_FOUND when the file has none. On failure
    // nothing stays open.
    int32_t (*ReaderOpen)(const char* aFileName, LxMediaReader** aReader, const char** aFailedCall);
    // The next access unit in Annex B form, the parameter sets before each
    // key frame, with its presentation time and duration in 100-ns units.
    // LX_MEDIA_ERROR_EOF after the last one.
    int32_t (*ReaderRead)(LxMediaReader* aReader, LxMediaPacket* aPacket, int64_t* aTime, int64_t* aDuration,
                          const char** aFailedCall);
    // Closes the file; null is fine.
    void (*ReaderDestroy)(LxMediaReader* aReader);

    // Waits until every frame handed to RecorderWrite is encoded and in the
    // file; answers the first failure among them that was not reported yet.
    int32_t (*RecorderFlush)(LxMediaRecorder* aRecorder, const char** aFailedCall);
} LxMediaBackendApi;

typedef const LxMediaBackendApi* (*LxMediaBackendGetApiFunction)(uint32_t aAbiVersion);

// The entry point itself, as the backend defines it. Its users find it by
// name (LX_MEDIA_BACKEND_ENTRY_NAME) in the loaded backend, never by linking.
const LxMediaBackendApi* LxMediaBackendGetApi(uint32_t aAbiVersion);

#ifdef __cplusplus
}
#endif
