#include "Acquisition/AcquisitionStateManager.h"

#include "Frame/LibraryFrame.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>

#include <algorithm>
#include <thread>

namespace LxAppUtilsLib
{

namespace
{

// A buffer the stream aborted before filling it carries this code; it is not
// a frame of the acquisition and is not counted.
constexpr uint32_t kAbortedCode = 1;

} // namespace

AcquisitionStateManager::AcquisitionStateManager(LxDevice* aDevice, LxStream* aStream, unsigned int aSource)
    : mDevice(aDevice), mStream(aStream), mSource(aSource)
{
    mLogger = CreateLogger();
    if (mDevice == nullptr)
    {
        LX_LOG(mLogger, QxUtilsLib::PriorityError,
               "The LxDevice provided was NULL. LxAcquisitionStateManager requires a valid LxDevice object.");
        mState = LxAcquisitionStateUnknown;
        return;
    }
    if (mStream != nullptr)
    {
        // Fails only for a null sink or one (un)registered already, which this one is not.
        (void)mStream->RegisterEventSink(this);
    }
    ReadOriginalState();
}

AcquisitionStateManager::~AcquisitionStateManager()
{
    // Unregistering waits for a notification the stream may be making on its
    // own thread, so no buffer reaches this object once it is gone.
    if (mStream != nullptr)
    {
        // Fails only for a null sink or one (un)registered already, which this one is not.
        (void)mStream->UnregisterEventSink(this);
    }
    FreeLogger(mLogger);
}

void AcquisitionStateManager::ReadOriginalState()
{
    LxGenParameterArray* lParameters = mDevice->GetParameters();
    LxGenStateStack lStack(lParameters);
    // A device without a source selector reads its only source.
    (void)SelectSource(lStack);

    int64_t lValue = 0;
    if (LxGenInteger* lInteger = lParameters->GetInteger("TLParamsLocked"))
    {
        if (!lInteger->GetValue(lValue).IsOK())
        {
            LX_LOG(mLogger, QxUtilsLib::PriorityError, "Error reading integer TLParamsLocked");
            mState = LxAcquisitionStateUnknown;
            return;
        }
    }
    else if (LxGenBoolean* lBoolean = lParameters->GetBoolean("TLParamsLocked"))
    {
        bool lLocked = false;
        if (!lBoolean->GetValue(lLocked).IsOK())
        {
            LX_LOG(mLogger, QxUtilsLib::PriorityError, "Error reading boolean TLParamsLocked");
            mState = LxAcquisitionStateUnknown;
            return;
        }
        lValue = lLocked ? 1 : 0;
    }
    else
    {
        LX_LOG(mLogger, QxUtilsLib::PriorityError,
               "Failed to retrieve TLParamsLocked parameter as either Integer or Boolean.");
        mState = LxAcquisitionStateUnknown;
        return;
    }

    if (lValue == 0)
    {
        mState = LxAcquisitionStateUnlocked;
    }
    else if (lValue == 1)
    {
        mState = LxAcquisitionStateLocked;
    }
    else
    {
        LX_LOG(mLogger, QxUtilsLib::PriorityError, "Unexpected TLParamsLocked value");
        mState = LxAcquisitionStateUnknown;
    }
}

QxUtilsLib::Result AcquisitionStateManager::SelectSource(LxGenStateStack& aStack)
{
    if (mDevice->GetParameters()->GetEnum("SourceSelector") != nullptr)
    {
        const LxResult lResult = aStack.SetEnumValue("SourceSelector", static_cast<int64_t>(mSource));
        if (!lResult.IsOK())
        {
            return FromLxResult(lResult);
        }
    }
    return QxUtilsLib::Result();
}

QxUtilsLib::Result AcquisitionStateManager::ChangeState(LxAcquisitionState aNewState)
{
    const LxResult lResult =
        (aNewState == LxAcquisitionStateLocked) ? mDevice->StreamEnable(0) : mDevice->StreamDisable(0);
    if (!lResult.IsOK())
    {
        return FromLxResult(lResult);
    }
    mState = aNewState;
    NotifySinks();
    return QxUtilsLib::Result();
}

void AcquisitionStateManager::NotifySinks()
{
    // Told with the control lock held (by Start or Stop); see OnBufferRetrieved.
    const bool lOuter = mControlNotifying.exchange(true);
    NotifySinksLocked();
    mControlNotifying.store(lOuter);
}

void AcquisitionStateManager::NotifySinksLocked()
{
    QxUtilsLib::LockScope lLock(mSinkLock);
    ++mWalkDepth;
    // The bound is fixed before the walk: sinks registered from inside a
    // notification are appended beyond it.
    const size_t lCount = mSinks.size();
    for (size_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        LxAcquisitionStateEventSink* lSink = mSinks[lIndex];
        if (lSink != nullptr)
        {
            lSink->OnAcquisitionStateChanged(mDevice, mStream, mSource, mState.load());
        }
    }
    if (--mWalkDepth == 0)
    {
        mSinks.erase(std::remove(mSinks.begin(), mSinks.end(), nullptr), mSinks.end());
    }
}

void AcquisitionStateManager::SetCounting(bool aCounting, int64_t aTarget)
{
    mCountGate.Lock();
    mBufferCount = 0;
    mFrameTarget = aTarget;
    mCounting = aCounting;
    mCountGate.Unlock();
}

void AcquisitionStateManager::StopCounting()
{
    mCountGate.Lock();
    mBufferCount = 0;
    mCounting = false;
    mCountGate.Unlock();
}

QxUtilsLib::Result AcquisitionStateManager::Start()
{
    if (mDevice == nullptr)
    {
        return LX_LOG_RESULT(mLogger, LxResult::INVALID_PARAMETER, "Cannot start, no device");
    }
    QxUtilsLib::LockScope lControl(mControlLock);
    if (mState.load() == LxAcquisitionStateLocked)
    {
        return LX_LOG_RESULT(mLogger, LxResult::STATE_ERROR, "Cannot start, state already set to locked");
    }
    const QxUtilsLib::Result lResult = StartLocked();
    RunPendingAutomaticStop();
    return lResult;
}

QxUtilsLib::Result AcquisitionStateManager::StartLocked()
{

    LxGenParameterArray* lParameters = mDevice->GetParameters();
    LxGenStateStack lStack(lParameters);
    QxUtilsLib::Result lResult = SelectSource(lStack);
    if (!lResult.IsOK())
    {
        return lResult;
    }

    // A failure to enable the stream does not end Start: the device is still
    // asked to acquire, and that failure is what Start reports if nothing
    // later fails.
    const QxUtilsLib::Result lEnableResult = ChangeState(LxAcquisitionStateLocked);
    SetCounting(false, 0);

    LxString lMode;
    LxResult lSdkResult = lParameters->GetEnumValue("AcquisitionMode", lMode);
    if (!lSdkResult.IsOK())
    {
        return FromLxResult(lSdkResult);
    }
    if (lMode == "SingleFrame" || lMode == "SingleFrameReadout")
    {
        SetCounting(true, 1);
    }
    else if (lMode == "MultiFrame" || lMode == "MultiFrameReadout")
    {
        // Counting is on before the frame count is known: if it cannot be
        // read, the target stays 0 and the next counted buffer stops.
        SetCounting(true, 0);
        int64_t lFrameCount = 0;
        lSdkResult = lParameters->GetIntegerValue("AcquisitionFrameCount", lFrameCount);
        if (!lSdkResult.IsOK())
        {
            return FromLxResult(lSdkResult);
        }
        SetCounting(true, lFrameCount);
    }

    lSdkResult = lParameters->ExecuteCommand("AcquisitionStart");
    if (!lSdkResult.IsOK())
    {
        return FromLxResult(lSdkResult);
    }
    return lEnableResult;
}

QxUtilsLib::Result AcquisitionStateManager::Stop()
{
    if (mDevice == nullptr)
    {
        return LX_LOG_RESULT(mLogger, LxResult::INVALID_PARAMETER, "Cannot stop, no device");
    }
    QxUtilsLib::LockScope lControl(mControlLock);
    const QxUtilsLib::Result lResult = StopLocked();
    RunPendingAutomaticStop();
    return lResult;
}

void AcquisitionStateManager::RunPendingAutomaticStop()
{
    // A stop run here tells the sinks, during which another buffer may ask again.
    while (mAutomaticStopPending.exchange(false))
    {
        mCountGate.Lock();
        const bool lTargetReached = mCounting && mBufferCount >= mFrameTarget;
        mCountGate.Unlock();
        if (lTargetReached)
        {
            // Best effort on the way out: nobody is left to hear a failure.
            (void)StopLocked();
        }
    }
}

QxUtilsLib::Result AcquisitionStateManager::StopLocked()
{

    LxGenParameterArray* lParameters = mDevice->GetParameters();
    LxGenStateStack lStack(lParameters);
    QxUtilsLib::Result lResult = SelectSource(lStack);
    if (!lResult.IsOK())
    {
        return lResult;
    }

    const LxResult lSdkResult = lParameters->ExecuteCommand("AcquisitionStop");
    if (!lSdkResult.IsOK())
    {
        return FromLxResult(lSdkResult);
    }
    StopCounting();
    return ChangeState(LxAcquisitionStateUnlocked);
}

void AcquisitionStateManager::OnBufferRetrieved(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        LX_LOG(mLogger, QxUtilsLib::PriorityError, "Unexpected error: a NULL buffer was returned.");
        return;
    }
    if (aBuffer->GetOperationResult().GetCode() == kAbortedCode)
    {
        return;
    }

    mCountGate.Lock();
    ++mBufferCount;
    const bool lTargetReached = mCounting && mBufferCount >= mFrameTarget;
    mCountGate.Unlock();

    if (lTargetReached && mDevice != nullptr)
    {
        // A Start or Stop under way on another thread is waited for while it
        // talks to the device, which never waits for this thread. While its
        // sinks are being told, it may (a sink that stops the pipeline waits
        // for the buffer being told about here), so then the automatic stop
        // is left to that caller, who runs it (if the target still holds)
        // before it lets go of the control lock.
        //
        // The request is posted before the holder is looked at: a holder
        // that ends its notification after this thread saw it notifying
        // then finds the request when it runs the pending stop. Seen not
        // notifying, the request is taken back and the lock waited for,
        // unless the holder has taken it already (and stopped).
        while (!mControlLock.TryWait())
        {
            mAutomaticStopPending.store(true);
            if (mControlNotifying.load() || !mAutomaticStopPending.exchange(false))
            {
                return;
            }
            std::this_thread::yield();
        }
        // Nobody is there to hear a failure here; when the device refused to
        // stop, counting stays on and the next buffer tries again.
        // Best effort on the way out: nobody is left to hear a failure.
        (void)StopLocked();
        mControlLock.Release();
    }
}

QxUtilsLib::Result AcquisitionStateManager::RegisterEventSink(LxAcquisitionStateEventSink* aEventSink)
{
    LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "Registering new LxStreamEventSink");
    if (aEventSink == nullptr)
    {
        return LX_LOG_RESULT(mLogger, LxResult::INVALID_PARAMETER, "aEventSink parameter cannot be NULL.");
    }

    QxUtilsLib::LockScope lLock(mSinkLock);
    if (std::find(mSinks.begin(), mSinks.end(), aEventSink) != mSinks.end())
    {
        return LX_LOG_RESULT(mLogger, LxResult::GENERIC_ERROR, "Event sink already registered.");
    }
    mSinks.push_back(aEventSink);
    return QxUtilsLib::Result();
}

QxUtilsLib::Result AcquisitionStateManager::UnregisterEventSink(LxAcquisitionStateEventSink* aEventSink)
{
    LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "Unregistering LxDeviceEventSink");
    if (aEventSink == nullptr)
    {
        return LX_LOG_RESULT(mLogger, LxResult::INVALID_PARAMETER, "aEventSink parameter cannot be NULL.");
    }

    QxUtilsLib::LockScope lLock(mSinkLock);
    const auto lFound = std::find(mSinks.begin(), mSinks.end(), aEventSink);
    if (lFound == mSinks.end())
    {
        return QxUtilsLib::Result(LxResult::NOT_FOUND);
    }
    if (mWalkDepth > 0)
    {
        *lFound = nullptr;
    }
    else
    {
        mSinks.erase(lFound);
    }
    return QxUtilsLib::Result();
}

} // namespace LxAppUtilsLib
