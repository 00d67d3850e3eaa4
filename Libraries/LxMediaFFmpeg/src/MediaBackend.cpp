// The backend's entry: the operation table handed to the libraries that load
// it, and the start-up count that they match with shut-downs.

#include "FFmpeg.h"
#include "H264Decoder.h"
#include "Mp4Reader.h"
#include "Mp4Recorder.h"
#include "StreamEncoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>

// The handle behind the Recorder operations: it wraps the C++ class so that the table deals in
// plain pointers. Deleting it runs the recorder's destructor, which joins the encoding thread and
// closes the file.
struct LxMediaRecorder
{
    LxMediaFFmpeg::Mp4Recorder mRecorder;
};

struct LxMediaEncoder
{
    LxMediaFFmpeg::StreamEncoder mEncoder;
};

struct LxMediaDecoder
{
    LxMediaFFmpeg::H264Decoder mDecoder;
};

// Owns the open file and the packet that the last ReaderRead pointed into, so both go with the
// handle.
struct LxMediaReader
{
    LxMediaFFmpeg::Mp4Reader mReader;
};

namespace
{

// Guards sStartupCount.
std::mutex sStartupMutex;
// Successful Startup calls not yet matched by Shutdown. It is only bookkeeping: the create and
// open operations below do not look at it.
uint32_t sStartupCount = 0;

const char* sUnusedCall = nullptr;

// Callers may pass null for the failed-call text they do not want.
const char** FailedCallOut(const char** aFailedCall)
{
    // The text is cleared on entry, so after a success the caller reads null and not the text of
    // an earlier failure. The functions below can then write through the returned pointer without
    // testing it.
    if (aFailedCall != nullptr)
    {
        *aFailedCall = nullptr;
        return aFailedCall;
    }
    return &sUnusedCall;
}

// Called from Startup and also from each create and open operation, so the log level is settled
// even for a caller that skips Startup.
void QuietenLibraries()
{
    // FFmpeg writes its own notes to standard error; the backend reports
    // every failure through its codes instead. A process that chose a log
    // level of its own keeps it.
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        // AV_LOG_INFO is the level FFmpeg starts with, so another value means that the process has
        // set one.
        if (av_log_get_level() == AV_LOG_INFO)
        {
            av_log_set_level(AV_LOG_FATAL);
        }
    });
}

// Looks up what the backend depends on before it counts. A failed start leaves the count alone, so
// only a call that returned 0 is to be matched with Shutdown.
int32_t Startup()
{
    QuietenLibraries();
    if (avcodec_find_encoder_by_name(LxMediaFFmpeg::kEncoderName) == nullptr)
    {
        return AVERROR_ENCODER_NOT_FOUND;
    }
    if (avcodec_find_decoder(AV_CODEC_ID_H264) == nullptr)
    {
        return AVERROR_DECODER_NOT_FOUND;
    }
    // The same format name that Mp4Recorder::Open asks for, so a build of FFmpeg without it is
    // noticed here and not at the first recording.
    if (av_guess_format("mp4", nullptr, nullptr) == nullptr)
    {
        return AVERROR_MUXER_NOT_FOUND;
    }
    std::lock_guard<std::mutex> lLock(sStartupMutex);
    ++sStartupCount;
    return 0;
}

// Lowers the count and releases nothing: open handles stay valid and still need their own destroy
// calls.
int32_t Shutdown()
{
    std::lock_guard<std::mutex> lLock(sStartupMutex);
    // Without this test the unsigned count would wrap from 0 to 4294967295.
    if (sStartupCount == 0)
    {
        return AVERROR(EINVAL);
    }
    --sStartupCount;
    return 0;
}

uint32_t GetStartupCount()
{
    std::lock_guard<std::mutex> lLock(sStartupMutex);
    return sStartupCount;
}

void GetErrorText(int32_t aCode, char* aText, uint32_t aTextSize)
{
    if (aText == nullptr || aTextSize == 0)
    {
        return;
    }
    // av_strerror returns a negative value when it has no description for the code. The number is
    // then shown in hexadecimal: -99999 would read "Unknown error 0xFFFE7961". snprintf cuts the
    // text to the buffer and still terminates it.
    if (av_strerror(aCode, aText, aTextSize) < 0)
    {
        snprintf(aText, aTextSize, "Unknown error 0x%0X", static_cast<unsigned>(aCode));
    }
}

// The pattern of all create and open operations here: check the pointers, null the output,
// allocate the handle, open it, and store it only once that worked. A caller thus gets either a
// working handle or null, except that a refused argument leaves the output unwritten.
int32_t RecorderCreate(const char* aFileName, const LxMediaEncoderSettings* aSettings, LxMediaRecorder** aRecorder,
                       const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aRecorder == nullptr || aFileName == nullptr || aSettings == nullptr)
    {
        *lFailedCall = "RecorderCreate( aFileName, aSettings, aRecorder )";
        return AVERROR(EINVAL);
    }
    *aRecorder = nullptr;
    QuietenLibraries();
    // The nothrow form turns a failed allocation of the handle into a code instead of an
    // exception.
    auto* lRecorder = new (std::nothrow) LxMediaRecorder;
    if (lRecorder == nullptr)
    {
        *lFailedCall = "new LxMediaRecorder";
        return AVERROR(ENOMEM);
    }
    const int lResult = lRecorder->mRecorder.Open(aFileName, *aSettings, lFailedCall);
    if (lResult < 0)
    {
        // The destructor copes with a recorder that was opened only in part, so no other clean-up
        // is needed.
        delete lRecorder;
        return lResult;
    }
    *aRecorder = lRecorder;
    return 0;
}

// Only the pointers are checked here. With a queue, the code returned may belong to an earlier
// frame, because Mp4Recorder::Write then hands over the first failure its encoding thread has met.
int32_t RecorderWrite(LxMediaRecorder* aRecorder, const uint8_t* aBgra, uint32_t aStride, int64_t aTime,
                      int64_t aDuration, const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aRecorder == nullptr || aBgra == nullptr)
    {
        *lFailedCall = "RecorderWrite( aRecorder, aBgra, aStride, aTime, aDuration )";
        return AVERROR(EINVAL);
    }
    return aRecorder->mRecorder.Write(aBgra, aStride, aTime, aDuration, lFailedCall);
}

// Completes and closes the file but keeps the handle, which still has to go to RecorderDestroy. A
// second call gets AVERROR(EINVAL) from Mp4Recorder::Finish.
int32_t RecorderFinish(LxMediaRecorder* aRecorder, const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aRecorder == nullptr)
    {
        *lFailedCall = "RecorderFinish( aRecorder )";
        return AVERROR(EINVAL);
    }
    return aRecorder->mRecorder.Finish(lFailedCall);
}

// Waits until the queue is empty and no frame is being encoded, then reports a failure not yet
// told. Without a queue there is nothing to wait for. The file is not completed by this.
int32_t RecorderFlush(LxMediaRecorder* aRecorder, const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aRecorder == nullptr)
    {
        *lFailedCall = "RecorderFlush( aRecorder )";
        return AVERROR(EINVAL);
    }
    return aRecorder->mRecorder.Flush(lFailedCall);
}

// Frames still queued are encoded first, but the trailer is written only by RecorderFinish, so
// that call has to come before this one for a complete file. Null is ignored, as delete does
// nothing with it.
void RecorderDestroy(LxMediaRecorder* aRecorder)
{
    delete aRecorder;
}

int32_t EncoderCreate(const LxMediaEncoderSettings* aSettings, LxMediaEncoder** aEncoder, const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aEncoder == nullptr || aSettings == nullptr)
    {
        *lFailedCall = "EncoderCreate( aSettings, aEncoder )";
        return AVERROR(EINVAL);
    }
    *aEncoder = nullptr;
    QuietenLibraries();
    auto* lEncoder = new (std::nothrow) LxMediaEncoder;
    if (lEncoder == nullptr)
    {
        *lFailedCall = "new LxMediaEncoder";
        return AVERROR(ENOMEM);
    }
    const int lResult = lEncoder->mEncoder.Open(*aSettings, lFailedCall);
    if (lResult < 0)
    {
        // The output was set to null above, so the caller is not left with a pointer to the
        // deleted encoder.
        delete lEncoder;
        return lResult;
    }
    *aEncoder = lEncoder;
    return 0;
}

int32_t EncoderEncode(LxMediaEncoder* aEncoder, const uint8_t* aBgra, uint32_t aStride, LxMediaPacket* aPacket,
                      const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aEncoder == nullptr || aBgra == nullptr || aPacket == nullptr)
    {
        *lFailedCall = "EncoderEncode( aEncoder, aBgra, aStride, aPacket )";
        return AVERROR(EINVAL);
    }
    return aEncoder->mEncoder.Encode(aBgra, aStride, aPacket, lFailedCall);
}

void EncoderDestroy(LxMediaEncoder* aEncoder)
{
    delete aEncoder;
}

// The sizes are handed to H264Decoder::Open unchecked, and any aLowLatency other than 0 counts as
// true.
int32_t DecoderCreate(uint32_t aCodedWidth, uint32_t aCodedHeight, int32_t aLowLatency, LxMediaDecoder** aDecoder,
                      const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aDecoder == nullptr)
    {
        *lFailedCall = "DecoderCreate( aCodedWidth, aCodedHeight, aLowLatency, aDecoder )";
        return AVERROR(EINVAL);
    }
    *aDecoder = nullptr;
    QuietenLibraries();
    auto* lDecoder = new (std::nothrow) LxMediaDecoder;
    if (lDecoder == nullptr)
    {
        *lFailedCall = "new LxMediaDecoder";
        return AVERROR(ENOMEM);
    }
    const int lResult = lDecoder->mDecoder.Open(aCodedWidth, aCodedHeight, aLowLatency != 0, lFailedCall);
    if (lResult < 0)
    {
        delete lDecoder;
        return lResult;
    }
    *aDecoder = lDecoder;
    return 0;
}

int32_t DecoderSend(LxMediaDecoder* aDecoder, const uint8_t* aData, uint32_t aSize, int64_t aTime, int64_t aDuration)
{
    // Null data is accepted together with size 0 and passed on; null with a size is refused.
    if (aDecoder == nullptr || (aData == nullptr && aSize != 0))
    {
        return AVERROR(EINVAL);
    }
    return aDecoder->mDecoder.Send(aData, aSize, aTime, aDuration);
}

// Like the other decoder operations after creation, this has no failed-call text, so the code is
// all the caller learns.
int32_t DecoderReceive(LxMediaDecoder* aDecoder, LxMediaPictureInfo* aInfo)
{
    if (aDecoder == nullptr || aInfo == nullptr)
    {
        return AVERROR(EINVAL);
    }
    return aDecoder->mDecoder.Receive(aInfo);
}

// The rectangle goes to the decoder as given; only the two pointers are tested here.
int32_t DecoderMapPicture(LxMediaDecoder* aDecoder, uint32_t aLeft, uint32_t aTop, uint32_t aWidth, uint32_t aHeight,
                          LxMediaPicture* aPicture)
{
    if (aDecoder == nullptr || aPicture == nullptr)
    {
        return AVERROR(EINVAL);
    }
    return aDecoder->mDecoder.MapPicture(aLeft, aTop, aWidth, aHeight, aPicture);
}

int32_t DecoderFlush(LxMediaDecoder* aDecoder)
{
    if (aDecoder == nullptr)
    {
        return AVERROR(EINVAL);
    }
    return aDecoder->mDecoder.Flush();
}

void DecoderDestroy(LxMediaDecoder* aDecoder)
{
    delete aDecoder;
}

int32_t DecoderGetPlanes(LxMediaDecoder* aDecoder, LxMediaPlanes* aPlanes)
{
    if (aDecoder == nullptr || aPlanes == nullptr)
    {
        return AVERROR(EINVAL);
    }
    return aDecoder->mDecoder.GetPlanes(aPlanes);
}

int32_t ReaderOpen(const char* aFileName, LxMediaReader** aReader, const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aFileName == nullptr || aReader == nullptr)
    {
        *lFailedCall = "ReaderOpen( aFileName, aReader )";
        return AVERROR(EINVAL);
    }
    *aReader = nullptr;
    QuietenLibraries();
    auto* lReader = new (std::nothrow) LxMediaReader;
    if (lReader == nullptr)
    {
        *lFailedCall = "new LxMediaReader";
        return AVERROR(ENOMEM);
    }
    const int lResult = lReader->mReader.Open(aFileName, lFailedCall);
    if (lResult < 0)
    {
        delete lReader;
        return lResult;
    }
    *aReader = lReader;
    return 0;
}

// All three outputs are required, because Mp4Reader::Read writes them untested. The packet's data
// belongs to the reader and ends with the next read or with ReaderDestroy.
int32_t ReaderRead(LxMediaReader* aReader, LxMediaPacket* aPacket, int64_t* aTime, int64_t* aDuration,
                   const char** aFailedCall)
{
    const char** lFailedCall = FailedCallOut(aFailedCall);
    if (aReader == nullptr || aPacket == nullptr || aTime == nullptr || aDuration == nullptr)
    {
        *lFailedCall = "ReaderRead( aReader, aPacket, aTime, aDuration )";
        return AVERROR(EINVAL);
    }
    return aReader->mReader.Read(aPacket, aTime, aDuration, lFailedCall);
}

void ReaderDestroy(LxMediaReader* aReader)
{
    delete aReader;
}

// The entries are matched to the members of LxMediaBackendApi by position. Some share a signature,
// such as Startup and Shutdown or RecorderFinish and RecorderFlush, so the compiler would not
// notice those being swapped.
constexpr LxMediaBackendApi kApi = {
    LX_MEDIA_BACKEND_ABI_VERSION,
    sizeof(LxMediaBackendApi),
    Startup,
    Shutdown,
    GetStartupCount,
    GetErrorText,
    RecorderCreate,
    RecorderWrite,
    RecorderFinish,
    RecorderDestroy,
    EncoderCreate,
    EncoderEncode,
    EncoderDestroy,
    DecoderCreate,
    DecoderSend,
    DecoderReceive,
    DecoderMapPicture,
    DecoderFlush,
    DecoderDestroy,
    DecoderGetPlanes,
    ReaderOpen,
    ReaderRead,
    ReaderDestroy,
    RecorderFlush,
};

} // namespace

#if defined(_WIN32)
#define LX_MEDIA_BACKEND_EXPORT __declspec(dllexport)
#else
// Keeps the entry visible even when the library is built with hidden symbols by default.
#define LX_MEDIA_BACKEND_EXPORT __attribute__((visibility("default")))
#endif

// C linkage keeps the name unmangled, so a loader can look it up by its plain name.
extern "C" LX_MEDIA_BACKEND_EXPORT const LxMediaBackendApi* LxMediaBackendGetApi(uint32_t aAbiVersion)
{
    // Only the exact version gets the table; any other gets null. The table is static, so the
    // caller must not free it and may use it while the library stays loaded.
    return aAbiVersion == LX_MEDIA_BACKEND_ABI_VERSION ? &kApi : nullptr;
}
