/*
 * Forwards the public MP4 reader to a worker that it owns from constructor to destructor. Empty
 * names and null buffers are turned away here, before the worker takes the buffer by reference.
 */
#include <LxAppUtils/LxMp4Reader.h>

#include "Frame/LibraryFrame.h"
#include "Media/MediaFoundation.h"
#include "Media/Mp4ReaderFFmpeg.h"

LxMp4Reader::LxMp4Reader() : mThis(new LxAppUtilsLib::Mp4ReaderFFmpeg) {}

LxMp4Reader::~LxMp4Reader()
{
    delete mThis;
    mThis = nullptr;
}

LxResult LxMp4Reader::Open(const LxString& aFileName)
{
    if (aFileName.IsEmpty())
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "No file name provided.");
    }
    return mThis->Open(aFileName.GetString());
}

LxResult LxMp4Reader::Read(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "No buffer provided.");
    }
    return mThis->Read(*aBuffer);
}

void LxMp4Reader::Close()
{
    mThis->Close();
}

bool LxMp4Reader::IsOpened() const
{
    return mThis->IsOpened();
}

bool LxMp4Reader::IsAvailable() const
{
    // Asks the process-wide backend check, so the answer does not depend on an open file.
    return LxAppUtilsLib::IsMediaFoundationAvailable();
}
