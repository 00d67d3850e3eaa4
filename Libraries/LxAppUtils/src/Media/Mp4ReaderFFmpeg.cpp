/*
 * Reads the H.264 packets of an MP4 file one at a time through the media backend. Open drops any
 * earlier file, checks the backend and creates the reader; Read then copies one packet, with its
 * time and duration, into the caller's buffer until the end gives NO_MORE_ITEM. The reader handle
 * is the open state: Read refuses to run without it, and Close destroys and clears it.
 */
#include "Media/Mp4ReaderFFmpeg.h"

#include "Frame/LibraryFrame.h"
#include "Media/MediaFoundation.h"

#include <LxSdk/LxBuffer.h>

#include <cstring>

namespace LxAppUtilsLib
{

namespace
{

constexpr const char* kSourceFile = "Libraries/LxAppUtils/Mp4ReaderFFmpeg";

} // namespace

Mp4ReaderFFmpeg::Mp4ReaderFFmpeg()
{
    mLogger = CreateLogger();
}

Mp4ReaderFFmpeg::~Mp4ReaderFFmpeg()
{
    Close();
    FreeLogger(mLogger);
}

LxResult Mp4ReaderFFmpeg::Fail(uint32_t aCode, int aLine, const char* aFunction, const std::string& aMessage)
{
    return ToLxResult(LogFailure(mLogger, aCode, kSourceFile, aLine, aFunction, aMessage.c_str()));
}

LxResult Mp4ReaderFFmpeg::Open(const std::string& aFileName)
{
    constexpr const char* kFunction = "LxAppUtilsLib::Mp4ReaderFFmpeg::Open";
    // The earlier file is given up before the new one is tried, so a failed Open does not return
    // to it.
    Close();
    // Has to come before GetMediaBackend, which returns null until this check has answered true.
    if (!IsMediaFoundationAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction,
                    "MP4 reading not supported on this platform");
    }
    const char* lFailedCall = nullptr;
    const int32_t lResult = GetMediaBackend()->ReaderOpen(aFileName.c_str(), &mReader, &lFailedCall);
    if (lResult == LX_MEDIA_ERROR_DECODER_NOT_FOUND)
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction,
                    "'" + aFileName + "' has no H.264 video stream");
    }
    if (lResult < 0)
    {
        return Fail(LxResult::CANNOT_OPEN_FILE, __LINE__, kFunction,
                    "Cannot read '" + aFileName + "' as MP4: " + (lFailedCall != nullptr ? lFailedCall : "") +
                        ": " + GetMediaErrorText(lResult));
    }
    mFileName = aFileName;
    return LxResult();
}

LxResult Mp4ReaderFFmpeg::Read(LxBuffer& aBuffer)
{
    constexpr const char* kFunction = "LxAppUtilsLib::Mp4ReaderFFmpeg::Read";
    if (mReader == nullptr)
    {
        return Fail(LxResult::NOT_INITIALIZED, __LINE__, kFunction, "Read called on a reader without a file");
    }
    LxMediaPacket lPacket = {};
    int64_t lTime = 0;
    int64_t lDuration = 0;
    const char* lFailedCall = nullptr;
    const int32_t lResult =
        GetMediaBackend()->ReaderRead(mReader, &lPacket, &lTime, &lDuration, &lFailedCall);
    // The end of the file is an expected answer, so it skips the log entry that Fail makes.
    if (lResult == LX_MEDIA_ERROR_EOF)
    {
        return LxResult(LxResult::NO_MORE_ITEM);
    }
    if (lResult < 0)
    {
        return Fail(lResult == LX_MEDIA_ERROR_NO_MEMORY ? LxResult::OUT_OF_MEMORY : LxResult::INVALID_DATA,
                    __LINE__, kFunction,
                    "Cannot read '" + mFileName + "': " + (lFailedCall != nullptr ? lFailedCall : "") + ": " +
                        GetMediaErrorText(lResult));
    }
    // Memory that is large enough is reused: for a packet of 5000 bytes, an unattached buffer of
    // 8000 is kept and one of 4000 is allocated again. An attached buffer goes through Alloc
    // whatever its size.
    if (aBuffer.GetSize() < lPacket.mSize || aBuffer.IsAttached())
    {
        const LxResult lAlloc = aBuffer.Alloc(lPacket.mSize);
        if (!lAlloc.IsOK())
        {
            return lAlloc;
        }
    }
    aBuffer.SetPayloadType(LxPayloadTypeH264);
    aBuffer.ResetPayload();
    std::memcpy(aBuffer.GetDataPointer(), lPacket.mData, lPacket.mSize);
    // The payload is the packet's length, which can be less than the size of a reused buffer.
    aBuffer.SetPayloadSize(lPacket.mSize);
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aBuffer.SetTimestamp(static_cast<uint64_t>(lTime < 0 ? 0 : lTime));
    (void)aBuffer.SetDuration(static_cast<uint64_t>(lDuration < 0 ? 0 : lDuration));
    return LxResult();
}

void Mp4ReaderFFmpeg::Close()
{
    // Allows Close without an open file, when GetMediaBackend may be null.
    if (mReader != nullptr)
    {
        GetMediaBackend()->ReaderDestroy(mReader);
        mReader = nullptr;
    }
    mFileName.clear();
}

} // namespace LxAppUtilsLib
