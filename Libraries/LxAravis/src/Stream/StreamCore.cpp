#include "Stream/StreamCore.h"

#include "Device/DeviceCore.h"
#include "Stream/BufferFill.h"
#include "Stream/PacketGuard.h"

#include <LxAravis/LxAravisDevice.h>
#include <QxUtils/QxThread.h>

#include <chrono>

namespace LxAravisLib
{

namespace
{

constexpr const char* kStatistics = "Root\\Statistics";
constexpr const char* kSettings = "Root\\Settings";

// The receiving socket's buffer when the user sets none: more than any
// system gives, so that the system's maximum is what it gets.
constexpr int64_t kLargeSocketBuffer = int64_t(64) << 20;

// Buffers a stream takes at once: more than any pipeline asks for.
constexpr uint32_t kQueueMaximum = 1024;

// Every code a buffer can fail with, for "LastError".
constexpr uint32_t kResultCodes[] = {
    LxResult::OK,          LxResult::ABORTED,          LxResult::TIMEOUT,       LxResult::MISSING_PACKETS,
    LxResult::BUFFER_TOO_SMALL, LxResult::INVALID_DATA, LxResult::NOT_SUPPORTED, LxResult::GENERIC_ERROR,
};

// The reception clock of the SDK's streams: the runtime tick in microseconds.
uint64_t NowUs()
{
    return static_cast<uint64_t>(QxUtilsLib::Thread::GetTickCount()) * 1000;
}

} // namespace

StreamCore::StreamCore(LxStreamKind aKind, StreamOwnerHooks aHooks) : mKind(aKind), mHooks(std::move(aHooks))
{
    CreateParameters();
    if (mKind == LxStreamKindGEV)
    {
        CreateSettings();
    }
}

StreamCore::~StreamCore()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Close();
}

uint64_t StreamCore::Info(const char* aName) const
{
    ArvStream* lStream = mArvStream.load();
    return lStream != nullptr ? arv_stream_get_info_uint64_by_name(lStream, aName) : 0;
}

void StreamCore::CreateParameters()
{
    auto lCounter = [this](const char* aName, std::function<int64_t()> aRead) {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kStatistics, 0);
        lParameter->SetAccess(LxGenAccessReadOnly);
        lParameter->SetReadHook([aRead](int64_t& aValue) {
            aValue = aRead();
            return LxResult();
        });
    };
    // Aravis's counters since the stream opened, less what a reset took off.
    auto lAravisCounter = [this, &lCounter](const char* aName, const char* aInfo, std::atomic<uint64_t>* aBaseline) {
        lCounter(aName, [this, aInfo, aBaseline]() { return static_cast<int64_t>(Info(aInfo) - aBaseline->load()); });
    };
    lCounter("BlockCount", [this]() { return mBlockCount.load(); });

    LxGenFloat* lRate = mParameters.AddFloat("AcquisitionRate", kStatistics, 0.0, 0.0, 1e9, "Hz", 2);
    lRate->SetAccess(LxGenAccessReadOnly);
    lRate->SetReadHook([this](double& aValue) {
        aValue = mRate.GetRate();
        return LxResult();
    });
    LxGenFloat* lBandwidth = mParameters.AddFloat("Bandwidth", kStatistics, 0.0, 0.0, 1e12, "bps", 0);
    lBandwidth->SetAccess(LxGenAccessReadOnly);
    lBandwidth->SetReadHook([this](double& aValue) {
        aValue = mRate.GetBandwidth();
        return LxResult();
    });

    lAravisCounter("ResendPacketRequested", "n_resend_requests", &mResendBaseline);
    lAravisCounter("PacketsResent", "n_resent_packets", &mResentBaseline);
    lAravisCounter("PacketsMissing", "n_missing_packets", &mMissingPacketBaseline);
    lAravisCounter("BlockIDsMissing", "n_missing_frames", &mMissingFrameBaseline);
    // Frames that found no buffer queued: Aravis counts them as underruns.
    lCounter("PipelineBlocksDropped", [this]() {
        return static_cast<int64_t>(Info("n_underruns") - mUnderrunBaseline.load() + mHooks.mGetPipelineBlocksDropped());
    });
    lCounter("ErrorCount", [this]() { return mErrorCount.load(); });
    // Blocks whose leader claimed more than arrived, or that outgrew the
    // camera's PayloadSize: failed, never grown into.
    lCounter("BlocksRefused", [this]() { return mRefusedCount.load(); });

    LxGenEnum* lLastError = mParameters.AddEnum("LastError", kStatistics);
    for (uint32_t lCode : kResultCodes)
    {
        lLastError->AddEntry(LxResult::GetCodeString(lCode), lCode);
    }
    lLastError->SetAccess(LxGenAccessReadOnly);
    lLastError->SetReadHook([this](int64_t& aValue) {
        aValue = mLastError.load();
        return LxResult();
    });

    LxGenCommand* lReset = mParameters.AddCommand("ResetStatistics", kStatistics);
    lReset->SetExecuteHook([this]() {
        mBlockCount.store(0);
        mErrorCount.store(0);
        mRefusedCount.store(0);
        mLastError.store(0);
        mRate.Reset();
        mUnderrunBaseline.store(Info("n_underruns"));
        mResendBaseline.store(Info("n_resend_requests"));
        mResentBaseline.store(Info("n_resent_packets"));
        mMissingPacketBaseline.store(Info("n_missing_packets"));
        mMissingFrameBaseline.store(Info("n_missing_frames"));
        mHooks.mResetPipelineBlocksDropped();
        return LxResult();
    });
}

void StreamCore::CreateSettings()
{
    // Aravis reads the socket buffer size, the packet time-out and the frame
    // retention from its stream object; the packet size is the camera's.
    LxGenInteger* lPacketSize = mParameters.AddInteger("PacketSize", kSettings, 1500, 576, 16384);
    lPacketSize->SetToolTip("Bytes per stream packet, written to the camera (GevSCPSPacketSize).");
    lPacketSize->SetReadHook([this](int64_t& aValue) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        if (mDevice == nullptr)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
        }
        return mDevice->GetCore().WithDevice([&](ArvDevice* aDevice) {
            ErrorSlot lError;
            aValue = arv_gv_device_get_packet_size(ARV_GV_DEVICE(aDevice), lError.Out());
            return lError ? ErrorResult(lError.Get(), "reading the packet size") : LxResult();
        });
    });
    lPacketSize->SetWriteHook([this](int64_t aValue) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        if (mDevice == nullptr)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
        }
        return mDevice->GetCore().WithDevice([&](ArvDevice* aDevice) {
            ErrorSlot lError;
            arv_gv_device_set_packet_size(ARV_GV_DEVICE(aDevice), static_cast<gint>(aValue), lError.Out());
            return lError ? ErrorResult(lError.Get(), "the camera refused the packet size") : LxResult();
        });
    });

    // Settings reach Aravis at once while the stream is open, else when it opens.
    auto lApply = [this]() {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        ApplySettingsLocked();
        return LxResult();
    };
    LxGenBoolean* lResend = mParameters.AddBoolean("PacketResend", kSettings, mSettings.mPacketResend);
    lResend->SetWriteHook([this, lApply](bool aValue) {
        {
            std::lock_guard<std::mutex> lLock(mControlMutex);
            mSettings.mPacketResend = aValue;
        }
        return lApply();
    });
    auto lInteger = [this, lApply](const char* aName, int64_t Settings::*aField, int64_t aMax, const char* aToolTip) {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kSettings, mSettings.*aField, 0, aMax);
        lParameter->SetToolTip(aToolTip);
        lParameter->SetWriteHook([this, lApply, aField](int64_t aValue) {
            {
                std::lock_guard<std::mutex> lLock(mControlMutex);
                mSettings.*aField = aValue;
            }
            return lApply();
        });
    };
    lInteger("PacketTimeout", &Settings::mPacketTimeoutUs, 60000000,
             "Microseconds to wait for a missing packet before its resend is requested.");
    lInteger("FrameRetention", &Settings::mFrameRetentionUs, 60000000,
             "Microseconds an incomplete block is kept waiting for its packets.");
    lInteger("SocketBufferSize", &Settings::mSocketBufferSize, INT32_MAX,
             "Bytes of the receiving socket's buffer; 0 takes as many as the system allows.");
    LxGenInteger* lReceiver = mParameters.AddInteger("DataReceiverType", kSettings, LxDataReceiverTypeSocket);
    lReceiver->SetAccess(LxGenAccessReadOnly);
}

void StreamCore::ApplySettingsLocked()
{
    ArvStream* lStream = mStream.Get();
    if (lStream == nullptr || !ARV_IS_GV_STREAM(lStream))
    {
        return;
    }
    g_object_set(lStream, "packet-resend",
                 mSettings.mPacketResend ? ARV_GV_STREAM_PACKET_RESEND_ALWAYS : ARV_GV_STREAM_PACKET_RESEND_NEVER,
                 "packet-timeout", static_cast<guint>(mSettings.mPacketTimeoutUs), "frame-retention",
                 static_cast<guint>(mSettings.mFrameRetentionUs), nullptr);
    // Aravis's own sizing gives the socket no more than one payload, which
    // for small images holds a few packets only: without a size of the
    // user's, the socket asks for as much as the system gives
    // (net.core.rmem_max caps it).
    const int64_t lSocketBuffer = mSettings.mSocketBufferSize > 0 ? mSettings.mSocketBufferSize : kLargeSocketBuffer;
    g_object_set(lStream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size",
                 static_cast<gint>(lSocketBuffer), nullptr);
}

LxResult StreamCore::Open(LxDevice* aDevice, uint32_t aChannel)
{
    auto* lDevice = dynamic_cast<LxAravisDevice*>(aDevice);
    if (lDevice == nullptr)
    {
        return LxResult(LxResult::NOT_SUPPORTED, "An Aravis stream opens on an Aravis device only.");
    }
    if (aChannel != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The camera is used through stream channel 0.");
    }
    if (!lDevice->IsConnected())
    {
        return LxResult(LxResult::NOT_CONNECTED, "The device is not connected.");
    }
    const LxStreamKind lKind =
        lDevice->GetInfo().mTransport == LxTransportType::USB3Vision ? LxStreamKindU3V : LxStreamKindGEV;
    if (lKind != mKind)
    {
        return LxResult(LxResult::NOT_SUPPORTED, "The stream is of another transport than the camera.");
    }
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (mStream)
    {
        return LxResult(LxResult::ALREADY_OPEN, "The stream is open already.");
    }
    LxResult lResult;
    ArvStream* lStream = lDevice->GetCore().CreateStream(&StreamCore::OnArvCallback, this, lResult);
    if (lStream == nullptr)
    {
        return lResult;
    }
    mStream = ObjectRef<ArvStream>(lStream);
    lResult = GuardStreamSocket(lStream);
    if (lResult.IsFailure())
    {
        mStream.Reset();
        return lResult;
    }
    mDevice = lDevice;
    mBlockCount.store(0);
    mErrorCount.store(0);
    mRefusedCount.store(0);
    mLastError.store(0);
    mRate.Reset();
    for (std::atomic<uint64_t>* lBaseline :
         {&mUnderrunBaseline, &mResendBaseline, &mResentBaseline, &mMissingPacketBaseline, &mMissingFrameBaseline})
    {
        lBaseline->store(0);
    }
    mHooks.mResetPipelineBlocksDropped();
    ApplySettingsLocked();
    mStreamingDevice.store(lDevice);
    mArvStream.store(lStream);
    return LxResult();
}

LxResult StreamCore::Close()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mStream)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
    }
    StopReceivingLocked(false);
    mDevice = nullptr;
    return LxResult();
}

bool StreamCore::IsOpen() const
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    return static_cast<bool>(mStream);
}

LxDevice* StreamCore::GetDevice() const
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    return mDevice;
}

LxResult StreamCore::QueueBuffer(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The buffer is null.");
    }
    ArvStream* lStream = mArvStream.load();
    if (lStream == nullptr)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
    }
    if (aBuffer->GetDataPointer() == nullptr || aBuffer->GetSize() == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The buffer has no memory.");
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mQueued.size() >= kQueueMaximum)
        {
            return LxResult(LxResult::BUFFER_TOO_SMALL, "The stream holds as many buffers as it takes.");
        }
        if (!mQueued.insert(aBuffer).second)
        {
            return LxResult(LxResult::STATE_ERROR, "The buffer is queued already.");
        }
    }
    // Aravis writes into the buffer's own memory; the ArvBuffer only
    // describes it and names the LxBuffer as its user data.
    arv_stream_push_buffer(lStream, arv_buffer_new_full(aBuffer->GetSize(), aBuffer->GetDataPointer(), aBuffer, nullptr));
    return LxResult();
}

void StreamCore::OnArvCallback(void* aUserData, ArvStreamCallbackType aType, ArvBuffer* aBuffer)
{
    if (aType == ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE && aBuffer != nullptr)
    {
        static_cast<StreamCore*>(aUserData)->OnBufferDone(aBuffer);
    }
}

void StreamCore::OnBufferDone(ArvBuffer* aBuffer)
{
    auto* lBuffer = static_cast<LxBuffer*>(const_cast<void*>(arv_buffer_get_user_data(aBuffer)));
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (lBuffer == nullptr || mQueued.erase(lBuffer) == 0)
        {
            return; // handed out already (aborted)
        }
    }
    LxAravisDevice* lDevice = mStreamingDevice.load();
    const uint32_t lPayloadSize = lDevice != nullptr ? lDevice->GetCore().GetLockedPayloadSize() : 0;
    if (FillBuffer(aBuffer, *lBuffer, lPayloadSize, false))
    {
        ++mRefusedCount;
    }
    const uint64_t lReceptionUs = NowUs();
    lBuffer->SetReceptionTime(lReceptionUs);
    const LxResult& lResult = lBuffer->GetOperationResult();
    // A buffer the stop took back is no block of the camera's.
    if (lResult.GetCode() != LxResult::ABORTED)
    {
        ++mBlockCount;
        if (lResult.IsFailure())
        {
            ++mErrorCount;
            mLastError.store(lResult.GetCode());
        }
        mRate.OnArrival(lReceptionUs, lBuffer->GetPayloadSize());
    }
    mHooks.mNotifyBufferRetrieved(lBuffer);
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mOutput.push_back(lBuffer);
    }
    mOutputCondition.notify_all();
    ReleaseFinishedBuffers();
}

void StreamCore::ReleaseFinishedBuffers()
{
    ArvStream* lStream = mArvStream.load();
    if (lStream == nullptr)
    {
        return;
    }
    while (ArvBuffer* lFinished = arv_stream_try_pop_buffer(lStream))
    {
        g_object_unref(lFinished);
    }
}

LxResult StreamCore::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The buffer pointer is null.");
    }
    std::unique_lock<std::mutex> lLock(mMutex);
    auto lReady = [this]() { return !mOutput.empty(); };
    if (aTimeoutMs == 0xFFFFFFFFu)
    {
        mOutputCondition.wait(lLock, lReady);
    }
    else if (!mOutputCondition.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), lReady))
    {
        return LxResult(LxResult::TIMEOUT);
    }
    LxBuffer* lBuffer = mOutput.front();
    mOutput.pop_front();
    lLock.unlock();
    *aBuffer = lBuffer;
    if (aOperationResult != nullptr)
    {
        *aOperationResult = lBuffer->GetOperationResult();
    }
    return LxResult();
}

void StreamCore::StopReceivingLocked(bool aRestart)
{
    if (!mStream)
    {
        return;
    }
    // With Aravis's thread stopped no buffer is being filled and Aravis lets
    // go of every ArvBuffer it holds; what was queued is handed out aborted.
    // Closing stops the thread by releasing the stream.
    if (aRestart)
    {
        arv_stream_stop_thread(mStream.Get(), TRUE);
    }
    else
    {
        mArvStream.store(nullptr);
        mStreamingDevice.store(nullptr);
        mStream.Reset();
    }
    std::vector<LxBuffer*> lAborted;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        lAborted.assign(mQueued.begin(), mQueued.end());
        mQueued.clear();
    }
    for (LxBuffer* lBuffer : lAborted)
    {
        lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
        mHooks.mNotifyBufferRetrieved(lBuffer);
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mOutput.insert(mOutput.end(), lAborted.begin(), lAborted.end());
    }
    mOutputCondition.notify_all();
    if (aRestart)
    {
        arv_stream_start_thread(mStream.Get());
    }
}

LxResult StreamCore::AbortQueuedBuffers()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mStream)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
    }
    StopReceivingLocked(true);
    return LxResult();
}

uint32_t StreamCore::GetQueuedBufferCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<uint32_t>(mQueued.size());
}

uint32_t StreamCore::GetQueuedBufferMaximum() const
{
    return kQueueMaximum;
}

} // namespace LxAravisLib
