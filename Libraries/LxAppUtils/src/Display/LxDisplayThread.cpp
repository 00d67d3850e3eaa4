/*
 * Forwards the public display thread calls to a DisplayThreadProxy that the facade owns, and
 * brings that thread's callbacks back out to the user. Control goes in through mThis; on the
 * display thread the proxy calls the facade's OnBuffer methods, which a derived class may override
 * and which otherwise run the matching function of the callback set. Start notes the object's
 * class, and the destructor relies on that note to tell a derived object from a plain one.
 */
#include <LxAppUtils/LxDisplayThread.h>

#include "Display/DisplayThreadProxy.h"
#include "Frame/LibraryFrame.h"

#include <typeinfo>
#include <utility>

LxDisplayThread::LxDisplayThread() : LxDisplayThread(LxDisplayThreadCallbacks()) {}

// The proxy receives this before a derived part is constructed; its constructor only stores the
// pointer.
LxDisplayThread::LxDisplayThread(LxDisplayThreadCallbacks aCallbacks)
    : mThis(new LxAppUtilsLib::DisplayThreadProxy(this, std::move(aCallbacks)))
{
}

LxDisplayThread::~LxDisplayThread()
{
    if (mThis != nullptr)
    {
        // Must come before the delete. A derived class noted at Start whose thread still runs ends
        // the process here, since its overrides are already destroyed; for a plain LxDisplayThread
        // the noted name is empty and the check passes.
        mThis->CheckOwnerStopped();
        // The proxy's destructor shuts the thread down, and until that ends a callback may still
        // read mThis, so the pointer is cleared only afterwards.
        delete mThis;
        mThis = nullptr;
    }
}

LxResult LxDisplayThread::Save(LxPropertyList& aPropertyList)
{
    return mThis->Save(aPropertyList);
}

LxResult LxDisplayThread::Load(LxPropertyList& aPropertyList)
{
    return mThis->Load(aPropertyList);
}

LxResult LxDisplayThread::Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters)
{
    // The class is noted here because in ~LxDisplayThread typeid(*this) would give LxDisplayThread
    // even for a derived object. Noting it before the thread starts leaves no running thread
    // without a current note.
    mThis->NoteOwnerClass(typeid(*this));
    return LxAppUtilsLib::ToLxResult(mThis->Start(aPipeline, aParameters));
}

LxResult LxDisplayThread::Stop(bool aWait)
{
    return LxAppUtilsLib::ToLxResult(mThis->Stop(aWait));
}

LxResult LxDisplayThread::WaitComplete()
{
    return LxAppUtilsLib::ToLxResult(mThis->WaitComplete());
}

bool LxDisplayThread::IsRunning() const
{
    return mThis->IsRunning();
}

LxResult LxDisplayThread::SetPriority(unsigned int aPriority)
{
    return LxAppUtilsLib::ToLxResult(mThis->SetPriority(aPriority));
}

unsigned int LxDisplayThread::GetPriority() const
{
    return mThis->GetPriority();
}

unsigned int LxDisplayThread::GetFPS() const
{
    return mThis->GetFPS();
}

unsigned int LxDisplayThread::GetTargetFPS() const
{
    return mThis->GetTargetFPS();
}

void LxDisplayThread::SetTargetFPS(unsigned int aTargetFPS)
{
    mThis->SetTargetFPS(aTargetFPS);
}

bool LxDisplayThread::GetVSyncEnabled() const
{
    return mThis->GetVSyncEnabled();
}

void LxDisplayThread::SetVSyncEnabled(bool aEnabled)
{
    mThis->SetVSyncEnabled(aEnabled);
}

bool LxDisplayThread::GetKeepPartialImagesEnabled() const
{
    return mThis->GetKeepPartialImagesEnabled();
}

void LxDisplayThread::SetKeepPartialImagesEnabled(bool aEnabled)
{
    mThis->SetKeepPartialImagesEnabled(aEnabled);
}

bool LxDisplayThread::GetBufferLogErrorEnabled() const
{
    return mThis->GetBufferLogErrorEnabled();
}

void LxDisplayThread::SetBufferLogErrorEnabled(bool aEnabled)
{
    mThis->SetBufferLogErrorEnabled(aEnabled);
}

bool LxDisplayThread::GetBufferLogAllEnabled() const
{
    return mThis->GetBufferLogAllEnabled();
}

void LxDisplayThread::SetBufferLogAllEnabled(bool aEnabled)
{
    mThis->SetBufferLogAllEnabled(aEnabled);
}

bool LxDisplayThread::GetChunkLogEnabled() const
{
    return mThis->GetChunkLogEnabled();
}

void LxDisplayThread::SetChunkLogEnabled(bool aEnabled)
{
    mThis->SetChunkLogEnabled(aEnabled);
}

bool LxDisplayThread::GetDisplayChunkDataEnabled() const
{
    return mThis->GetDisplayChunkDataEnabled();
}

void LxDisplayThread::SetDisplayChunkDataEnabled(bool aEnabled)
{
    mThis->SetDisplayChunkDataEnabled(aEnabled);
}

LxDeinterlacingType LxDisplayThread::GetDeinterlacing() const
{
    return mThis->GetDeinterlacing();
}

void LxDisplayThread::SetDeinterlacing(LxDeinterlacingType aDeinterlacing)
{
    mThis->SetDeinterlacing(aDeinterlacing);
}

LxTapGeometryEnum LxDisplayThread::GetTapGeometry() const
{
    return mThis->GetTapGeometry();
}

void LxDisplayThread::SetTapGeometry(LxTapGeometryEnum aTapGeometry)
{
    mThis->SetTapGeometry(aTapGeometry);
}

LxBuffer* LxDisplayThread::RetrieveLatestBuffer()
{
    return mThis->RetrieveLatestBuffer();
}

void LxDisplayThread::ReleaseLatestBuffer()
{
    mThis->ReleaseLatestBuffer();
}

void LxDisplayThread::ResetStatistics()
{
    mThis->ResetStatistics();
}

// Runs on the display thread. An override replaces this body, so a function in the callback set is
// then called only if the override calls the base method.
void LxDisplayThread::OnBufferRetrieved(LxBuffer* aBuffer)
{
    if (mThis->GetCallbacks().mOnBufferRetrieved)
    {
        mThis->GetCallbacks().mOnBufferRetrieved(aBuffer);
    }
}

void LxDisplayThread::OnBufferDisplay(LxBuffer* aBuffer)
{
    if (mThis->GetCallbacks().mOnBufferDisplay)
    {
        mThis->GetCallbacks().mOnBufferDisplay(aBuffer);
    }
}

void LxDisplayThread::OnBufferDone(LxBuffer* aBuffer)
{
    if (mThis->GetCallbacks().mOnBufferDone)
    {
        mThis->GetCallbacks().mOnBufferDone(aBuffer);
    }
}

// The proxy builds aLog as a temporary for this one call, so a callback must copy the text to keep
// it.
void LxDisplayThread::OnBufferLog(const LxString& aLog)
{
    if (mThis->GetCallbacks().mOnBufferLog)
    {
        mThis->GetCallbacks().mOnBufferLog(aLog);
    }
}

void LxDisplayThread::OnBufferTextOverlay(const LxString& aOverlay)
{
    if (mThis->GetCallbacks().mOnBufferTextOverlay)
    {
        mThis->GetCallbacks().mOnBufferTextOverlay(aOverlay);
    }
}
