/*
 * Checks the arguments of the public MP4 writer and forwards each call to a worker that it owns
 * from constructor to destructor. The worker dereferences images and stores settings without
 * checks of its own, so null images and out-of-range settings have to stop here. Stream state,
 * locking and the last-error text live in the worker.
 */
#include <LxAppUtils/LxMp4Writer.h>

#include "Frame/LibraryFrame.h"
#include "Media/Mp4WriterFFmpeg.h"

namespace
{
constexpr const char* kSourceFile = "Libraries/LxAppUtils/LxMp4Writer";
} // namespace

LxMp4Writer::LxMp4Writer()
    : mThis(new LxAppUtilsLib::Mp4WriterFFmpeg)
{
}

LxMp4Writer::~LxMp4Writer()
{
    // The worker's destructor closes a file that is still open, so a recording is finished even
    // without a call to Close.
    delete mThis;
    mThis = nullptr;
}

LxResult LxMp4Writer::Open(const LxString& aFileName, LxImage* aImage)
{
    if (aFileName.GetLength() == 0)
    {
        return LxAppUtilsLib::GuardFailure(
            LxResult::INVALID_PARAMETER, kSourceFile, __LINE__, "LxMp4Writer::Open",
            "No file name provided. The writer must be opened with a valid filename.");
    }
    if (aImage == nullptr)
    {
        return LxAppUtilsLib::GuardFailure(
            LxResult::INVALID_PARAMETER, kSourceFile, __LINE__, "LxMp4Writer::Open",
            "No image provided. The writer needs a valid image to initialize the internal H.264 encoding.");
    }
    return mThis->Open(aFileName.GetAscii(), aImage);
}

LxResult LxMp4Writer::WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta)
{
    if (aImage == nullptr)
    {
        return LxAppUtilsLib::GuardFailure(LxResult::INVALID_PARAMETER, kSourceFile, __LINE__,
                                           "LxMp4Writer::WriteFrame", "No image provided. Cannot write frame.");
    }
    // A null aFileSizeDelta may be passed on: the worker then skips measuring the file.
    return mThis->WriteFrame(aImage, aFileSizeDelta);
}

LxResult LxMp4Writer::Close()
{
    return mThis->Close();
}

LxResult LxMp4Writer::SetAvgBitrate(unsigned int aValue)
{
    // Takes effect at the next Open, when the worker copies it into the encoder settings; a file
    // already open keeps its bitrate.
    return mThis->SetAvgBitrate(aValue);
}

unsigned int LxMp4Writer::GetAvgBitrate() const
{
    return mThis->GetAvgBitrate();
}

LxResult LxMp4Writer::SetMp4Layout(LxMp4Layout aLayout)
{
    // Without this test an unknown value would be recorded as the standard layout, because the
    // worker compares with the fragmented one only.
    if (aLayout != LxMp4LayoutStandard && aLayout != LxMp4LayoutFragmented)
    {
        return LxAppUtilsLib::GuardFailure(LxResult::INVALID_PARAMETER, kSourceFile, __LINE__,
                                           "LxMp4Writer::SetMp4Layout", "Unknown MP4 layout.");
    }
    return mThis->SetMp4Layout(aLayout);
}

LxMp4Layout LxMp4Writer::GetMp4Layout() const
{
    return mThis->GetMp4Layout();
}

LxResult LxMp4Writer::SetQueueDepth(unsigned int aDepth)
{
    // Both 0 and the limit itself are accepted; a refused depth leaves the earlier one in place.
    if (aDepth > kMaxQueueDepth)
    {
        return LxAppUtilsLib::GuardFailure(LxResult::INVALID_PARAMETER, kSourceFile, __LINE__,
                                           "LxMp4Writer::SetQueueDepth", "The queue depth is 0 to 16 frames.");
    }
    return mThis->SetQueueDepth(aDepth);
}

unsigned int LxMp4Writer::GetQueueDepth() const
{
    return mThis->GetQueueDepth();
}

bool LxMp4Writer::IsAvailable() const
{
    return mThis->IsAvailable();
}

bool LxMp4Writer::IsOpened()
{
    return mThis->IsOpened();
}

void LxMp4Writer::GetLastError(LxString& aLastError) const
{
    mThis->GetLastError(aLastError);
}

void LxMp4Writer::ResetLastError()
{
    mThis->ResetLastError();
}
