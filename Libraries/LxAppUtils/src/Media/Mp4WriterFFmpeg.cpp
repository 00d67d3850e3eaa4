#include "Media/Mp4WriterFFmpeg.h"

#include "Frame/LibraryFrame.h"
#include "Media/MediaFoundation.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace LxAppUtilsLib
{

namespace
{

constexpr const char* kSourceFile = "Libraries/LxAppUtils/Mp4WriterFFmpeg";
// How the backend names the calls of its own file output.
constexpr const char* kBackendFileOpenCall = "open(";
constexpr const char* kBackendFileWriteCall = "write(";
constexpr const char* kNotSupported = "MP4 recording not supported on this platform";
constexpr const char* kInitializeError = "Could not initialize MP4 writer:\r\n";
// The likely cause when the encoder refused its set-up.
constexpr const char* kEncoderCause =
    "Most likely cause is the image size not being supported by the FFmpeg libx264 H.264 encoder";
// The cause when the file itself could not be created or written, followed by
// the system's reason.
constexpr const char* kFileCause = "The file could not be written: ";

} // namespace

Mp4WriterFFmpeg::Mp4WriterFFmpeg()
{
    mLogger = CreateLogger();
    // This call has to come first: GetMediaBackend returns null until the availability test has
    // succeeded.
    if (IsMediaFoundationAvailable())
    {
        // Each writer makes its own Startup call and remembers its success, so that the destructor
        // calls Shutdown only for a Startup that worked.
        const int32_t lResult = GetMediaBackend()->Startup();
        if (lResult >= 0)
        {
            mFrameworkStarted = true;
        }
        else
        {
            LogMessage(mLogger, QxUtilsLib::PriorityWarning, kSourceFile, __LINE__,
                       "LxAppUtilsLib::Mp4WriterFFmpeg::Mp4WriterFFmpeg",
                       FormatText("MFStartup failure: 0x%08X", static_cast<unsigned>(lResult)).c_str());
        }
    }
}

// The order matters: Close still needs the started backend, and both Close and the Shutdown
// warning still need the logger, which is freed last.
Mp4WriterFFmpeg::~Mp4WriterFFmpeg()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Close();
    if (mFrameworkStarted)
    {
        const int32_t lResult = GetMediaBackend()->Shutdown();
        if (lResult < 0)
        {
            LogMessage(mLogger, QxUtilsLib::PriorityWarning, kSourceFile, __LINE__,
                       "LxAppUtilsLib::Mp4WriterFFmpeg::~Mp4WriterFFmpeg",
                       FormatText("MFShutdown failure: 0x%08X", static_cast<unsigned>(lResult)).c_str());
        }
    }
    FreeLogger(mLogger);
}

// Logs the failure and returns it with the same code, adding a description only if LogFailure
// supplied one. It does not touch mLastError; callers that want the text kept set that themselves.
LxResult Mp4WriterFFmpeg::Fail(uint32_t aCode, int aLine, const char* aFunction, const std::string& aMessage)
{
    const QxUtilsLib::Result lResult = LogFailure(mLogger, aCode, kSourceFile, aLine, aFunction, aMessage.c_str());
    if (lResult.HasDescription())
    {
        return LxResult(aCode, LxString(lResult.GetDescription()));
    }
    return LxResult(aCode);
}

bool Mp4WriterFFmpeg::IsAvailable()
{
    return IsMediaFoundationAvailable();
}

// Reads the atomic pointer without the mutex, so the answer can be outdated as soon as another
// thread opens or closes the writer.
bool Mp4WriterFFmpeg::IsOpened()
{
    return mWriter.load() != nullptr;
}

unsigned int Mp4WriterFFmpeg::GetAvgBitrate()
{
    return mAvgBitrate.load();
}

// Takes effect at the next Open, because the value is read only when the recorder is created; a
// recording in progress keeps its bit rate.
LxResult Mp4WriterFFmpeg::SetAvgBitrate(unsigned int aValue)
{
    mAvgBitrate = aValue;
    return LxResult(LxResult::OK);
}

// As with the bit rate, a change made while a file is open applies from the next Open.
LxResult Mp4WriterFFmpeg::SetMp4Layout(LxMp4Layout aLayout)
{
    mLayout = aLayout;
    return LxResult(LxResult::OK);
}

LxMp4Layout Mp4WriterFFmpeg::GetMp4Layout()
{
    return mLayout.load();
}

LxResult Mp4WriterFFmpeg::SetQueueDepth(unsigned int aDepth)
{
    mQueueDepth = aDepth;
    return LxResult(LxResult::OK);
}

unsigned int Mp4WriterFFmpeg::GetQueueDepth()
{
    return mQueueDepth.load();
}

void Mp4WriterFFmpeg::GetLastError(LxString& aLastError)
{
    QxUtilsLib::LockScope lLock(mMutex);
    aLastError = LxString(mLastError);
}

void Mp4WriterFFmpeg::ResetLastError()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mLastError.clear();
}

void Mp4WriterFFmpeg::ResetStreamState()
{
    mReceptionOrigin = 0;
    mHasFrame = false;
    mLastReceptionTime = 0;
    mLastFileSize = 0;
    mFileName.clear();
    mWriteFailureReported = false;
}

// Compares the image's size with the staging buffer's, and the buffer's own pixel type with BGRa8.
// The image's pixel type is only logged, not compared; WriteFrame asks the converter about that
// separately.
bool Mp4WriterFFmpeg::IsCompatible(LxBuffer& aStaging, LxImage* aImage)
{
    const LxImage* lStaging = aStaging.GetImage();
    if (lStaging->GetWidth() == aImage->GetWidth() && lStaging->GetHeight() == aImage->GetHeight() &&
        lStaging->GetPixelType() == LxPixelBGRa8)
    {
        return true;
    }
    if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityError))
    {
        mLogger->Log(QxUtilsLib::PriorityError, kSourceFile, __LINE__, "LxAppUtilsLib::Mp4WriterFFmpeg::IsCompatible",
                     "Image format different than what writer was initialized with. Pixel type: 0x%08X, width: %d, "
                     "height: %d\n",
                     aImage->GetPixelType(), static_cast<int>(aImage->GetWidth()),
                     static_cast<int>(aImage->GetHeight()));
    }
    return false;
}

LxResult Mp4WriterFFmpeg::Open(const std::string& aFileName, LxImage* aImage)
{
    QxUtilsLib::LockScope lLock(mMutex);
    return OpenLocked(aFileName, aImage);
}

LxResult Mp4WriterFFmpeg::OpenLocked(const std::string& aFileName, LxImage* aImage)
{
    constexpr const char* kFunction = "LxAppUtilsLib::Mp4WriterFFmpeg::Open";
    if (!IsAvailable())
    {
        mLastError = kNotSupported;
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    // A file still open is completed first: a second Open never leaves the
    // earlier recording unfinished.
    if (IsOpened())
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)CloseLocked();
    }
    if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityProgress))
    {
        mLogger->Log(QxUtilsLib::PriorityProgress, kSourceFile, __LINE__, kFunction,
                     "Opening MP4 writer for %s. Pixel format: 0x%08X, width: %d, height: %d", aFileName.c_str(),
                     aImage->GetPixelType(), static_cast<int>(aImage->GetWidth()),
                     static_cast<int>(aImage->GetHeight()));
    }
    ResetStreamState();
    mWidth = aImage->GetWidth();
    mHeight = aImage->GetHeight();
    mFileName = aFileName;

    if (!IsCompatible(mStaging, aImage))
    {
        // A staging buffer that cannot take a frame makes the recording
        // impossible; that is reported here rather than by every frame.
        const LxResult lAlloc = mStaging.GetImage()->Alloc(mWidth, mHeight, LxPixelBGRa8, 0, 0, 0);
        if (!lAlloc.IsOK())
        {
            ResetStreamState();
            return Fail(lAlloc.GetCode(), __LINE__, kFunction,
                        FormatText("Could not allocate a %ux%u BGRa8 staging image: %s", mWidth, mHeight,
                                   lAlloc.GetDescription().GetAscii()));
        }
    }

    std::error_code lIgnored;
    const bool lExisted = std::filesystem::exists(std::filesystem::symlink_status(aFileName, lIgnored));
    bool lFileFailed = false;
    const int32_t lResult = InitializeSinkWriter(aFileName, lFileFailed);
    if (lResult >= 0)
    {
        return LxResult(LxResult::OK);
    }
    mLastError = std::string(kInitializeError) + (lFileFailed ? kFileCause + GetMediaErrorText(lResult) : kEncoderCause);
    ResetStreamState();
    // What the failed set-up created is removed; a file that was there
    // before, or anything but a plain file, is never deleted for it.
    if (!lExisted && std::filesystem::is_regular_file(std::filesystem::symlink_status(aFileName, lIgnored)))
    {
        std::filesystem::remove(aFileName, lIgnored);
    }
    return Fail(LxResult::CANNOT_OPEN_FILE, __LINE__, kFunction,
                FormatText("Error initializing sink writer: 0x%08X", static_cast<unsigned>(lResult)));
}

int32_t Mp4WriterFFmpeg::InitializeSinkWriter(const std::string& aFileName, bool& aFileFailed)
{
    aFileFailed = false;
    mWriter = nullptr;
    // The encoder takes packed BGRa8 frames of the opening size, declared
    // at 30 frames per second, with square pixels and progressive frames.
    // Frames are shown in the order they were written (no B-frames), so the
    // file's sample times are exactly the ones written.
    LxMediaEncoderSettings lSettings = {};
    lSettings.mWidth = mWidth;
    lSettings.mHeight = mHeight;
    lSettings.mRateNumerator = kVideoFps;
    lSettings.mRateDenominator = 1;
    lSettings.mAvgBitrate = mAvgBitrate.load();
    lSettings.mPreset = kPreset;
    lSettings.mTune = nullptr;
    lSettings.mKeyFrameInterval = -1;
    lSettings.mMaxBFrames = 0;
    lSettings.mMp4Layout =
        mLayout.load() == LxMp4LayoutFragmented ? LX_MEDIA_MP4_LAYOUT_FRAGMENTED : LX_MEDIA_MP4_LAYOUT_STANDARD;
    lSettings.mQueueDepth = mQueueDepth.load();

    LxMediaRecorder* lRecorder = nullptr;
    const char* lFailedCall = nullptr;
    const int32_t lResult = GetMediaBackend()->RecorderCreate(aFileName.c_str(), &lSettings, &lRecorder, &lFailedCall);
    if (lResult < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, "LxAppUtilsLib::Mp4WriterFFmpeg::InitializeSinkWriter",
                      lFailedCall, lResult);
        const std::string_view lCall = lFailedCall != nullptr ? lFailedCall : "";
        aFileFailed = lCall.starts_with(kBackendFileOpenCall) || lCall.starts_with(kBackendFileWriteCall);
        return lResult;
    }
    mWriter = lRecorder;
    return lResult;
}

int32_t Mp4WriterFFmpeg::WriteFrame(const LxImage& aImage, uint64_t aReceptionTime)
{
    if (mReceptionOrigin == 0)
    {
        mReceptionOrigin = aReceptionTime;
    }
    const int64_t lStart = static_cast<int64_t>((aReceptionTime - mReceptionOrigin) * 10);
    // The recorder gives each frame the gap to the next one as its duration;
    // the one given here counts only for the last frame, which so lasts as
    // long as the one before it (0, one period of the declared rate, for a
    // single frame).
    const int64_t lDuration = mHasFrame ? static_cast<int64_t>((aReceptionTime - mLastReceptionTime) * 10) : 0;
    mHasFrame = true;
    mLastReceptionTime = aReceptionTime;
    // The first line is the top of the picture, which is what the encoder
    // expects: the file shows the picture upright. The recorder has read the
    // lines when it returns.
    const char* lFailedCall = nullptr;
    const int32_t lResult = GetMediaBackend()->RecorderWrite(mWriter.load(), aImage.GetDataPointer(),
                                                             aImage.GetLinePitch(), lStart, lDuration, &lFailedCall);
    if (lResult < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, "LxAppUtilsLib::Mp4WriterFFmpeg::WriteFrame", lFailedCall,
                      lResult);
    }
    return lResult;
}

// Returns how far the file has grown since the last call that saw growth. With mLastFileSize at
// 1000 and a file of 1500 bytes it returns 500 and moves the mark to 1500. If the size cannot be
// read or has not grown, it returns 0 and leaves the mark alone.
uint32_t Mp4WriterFFmpeg::GetFileSizeDelta()
{
    std::error_code lError;
    const uintmax_t lSize = std::filesystem::file_size(mFileName, lError);
    if (lError || lSize <= mLastFileSize)
    {
        return 0;
    }
    const uint64_t lGrowth = lSize - mLastFileSize;
    mLastFileSize = lSize;
    // Growth beyond 32 bits is capped at 4294967295 rather than wrapping to a small number.
    return lGrowth > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lGrowth);
}

LxResult Mp4WriterFFmpeg::WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta)
{
    constexpr const char* kFunction = "LxAppUtilsLib::Mp4WriterFFmpeg::WriteFrame";
    QxUtilsLib::LockScope lLock(mMutex);
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    if (!IsOpened())
    {
        return Fail(LxResult::NOT_INITIALIZED, __LINE__, kFunction, "WriteFrame called on non-opened writer");
    }
    if (aFileSizeDelta != nullptr)
    {
        *aFileSizeDelta = 0;
    }

    if (!IsCompatible(mStaging, aImage) ||
        !LxBufferConverter::IsConversionSupported(aImage->GetPixelType(), mStaging.GetImage()->GetPixelType()))
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction,
                    "Image size or pixel format different than what writer was opened with");
    }

    // An image that belongs to no buffer has no reception time.
    const LxBuffer* lSource = aImage->GetBuffer();
    const uint64_t lReceptionTime = lSource != nullptr ? lSource->GetReceptionTime() : 0;
    int32_t lResult = 0;
    if (aImage->GetPixelType() == LxPixelBGRa8)
    {
        // The encoder's own input: read where it is, without a copy.
        lResult = WriteFrame(*aImage, lReceptionTime);
    }
    else
    {
        // Converted through a view of an image that belongs to no buffer.
        if (lSource == nullptr)
        {
            mSourceView.ResetPayload();
            AttachImageView(mSourceView, *aImage);
            lSource = &mSourceView;
        }
        const LxResult lConverted = mConverter.Convert(lSource, &mStaging, false, true);
        if (lSource == &mSourceView)
        {
            mSourceView.GetImage()->Detach();
        }
        if (!lConverted.IsOK())
        {
            return lConverted;
        }
        lResult = WriteFrame(*mStaging.GetImage(), lReceptionTime);
    }

    if (lResult < 0)
    {
        mWriteFailureReported = true;
        return WriteFailure(lResult, __LINE__, kFunction);
    }
    if (aFileSizeDelta != nullptr)
    {
        *aFileSizeDelta = GetFileSizeDelta();
    }
    return LxResult(LxResult::OK);
}

LxResult Mp4WriterFFmpeg::Close()
{
    QxUtilsLib::LockScope lLock(mMutex);
    return CloseLocked();
}

LxResult Mp4WriterFFmpeg::CloseLocked()
{
    constexpr const char* kFunction = "LxAppUtilsLib::Mp4WriterFFmpeg::Close";
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    if (!IsOpened())
    {
        return Fail(LxResult::NOT_INITIALIZED, __LINE__, kFunction, "Close called on non-opened writer");
    }
    // The frames still queued are written before the file is completed.
    const char* lFlushFailedCall = nullptr;
    const int32_t lWriteFailure = GetMediaBackend()->RecorderFlush(mWriter.load(), &lFlushFailedCall);
    if (lWriteFailure < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, kFunction, lFlushFailedCall, lWriteFailure);
    }
    if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityProgress))
    {
        mLogger->Log(QxUtilsLib::PriorityProgress, kSourceFile, __LINE__, kFunction, "Closing MP4 writer for %s",
                     mFileName.c_str());
    }
    LxMediaRecorder* lWriter = mWriter.exchange(nullptr);
    const char* lFailedCall = nullptr;
    const int32_t lResult = GetMediaBackend()->RecorderFinish(lWriter, &lFailedCall);
    if (lResult < 0)
    {
        mLastError = GetMediaErrorText(lResult);
        if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityProgress))
        {
            mLogger->Log(QxUtilsLib::PriorityProgress, kSourceFile, __LINE__, kFunction,
                         "Error finalizing writer: 0x%08X - %s:", static_cast<unsigned>(lResult), mLastError.c_str());
        }
    }
    GetMediaBackend()->RecorderDestroy(lWriter);
    // A failed recording is reported once: by the WriteFrame that found a
    // lost frame, or here, so that a file that lost frames or could not be
    // completed is never answered with OK alone.
    const bool lReported = mWriteFailureReported;
    ResetStreamState();
    if (!lReported && lWriteFailure < 0)
    {
        return WriteFailure(lWriteFailure, __LINE__, kFunction);
    }
    if (!lReported && lResult < 0)
    {
        return Fail(LxResult::GENERIC_ERROR, __LINE__, kFunction,
                    FormatText("Error finalizing writer: 0x%08X - %s:", static_cast<unsigned>(lResult),
                               mLastError.c_str()));
    }
    return LxResult(LxResult::OK);
}

LxResult Mp4WriterFFmpeg::WriteFailure(int32_t aResult, int aLine, const char* aFunction)
{
    mLastError = GetMediaErrorText(aResult);
    return Fail(LxResult::GENERIC_ERROR, aLine, aFunction,
                FormatText("Error writing frame: 0x%08X - %s:", static_cast<unsigned>(aResult), mLastError.c_str()));
}

} // namespace LxAppUtilsLib
