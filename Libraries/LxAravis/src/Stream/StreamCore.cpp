/*
 * Lends the user's buffers to Aravis's stream thread and hands them back with a result. A queued
 * buffer gets a slot, whose ArvBuffer wraps the user's own memory; when Aravis finishes a block,
 * its callback finds the slot again, records the outcome and passes the buffer to the owner's hook
 * or, if that declines, to the queue that retrieval reads. One mutex guards opening, closing and
 * settings, the other the slots and the output queue; where both are held, the control mutex is
 * taken first. Aravis's thread never takes the control mutex, because closing waits for that
 * thread with the mutex held, so it reads the stream and the device through atomics instead.
 */
#include "Stream/StreamCore.h"

#include "Device/DeviceCore.h"
#include "Stream/BufferFill.h"
#include "Stream/PacketGuard.h"

#include <LxAravis/LxAravisDevice.h>
#include <QxUtils/QxThread.h>

#include <algorithm>
#include <chrono>
#include <type_traits>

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
    // The tick is widened before it is multiplied: 5,000,000 ms make 5,000,000,000 us, which no
    // longer fits 32 bits.
    return static_cast<uint64_t>(QxUtilsLib::Thread::GetTickCount()) * 1000;
}

} // namespace

// The parameters exist before the stream is opened, so settings can be made early. Their hooks
// capture this, which ties them to the object's address. The packet settings are left out for
// other kinds than GEV, whose streams have no such properties.
StreamCore::StreamCore(LxStreamKind aKind, StreamOwnerHooks aHooks) : mKind(aKind), mHooks(std::move(aHooks))
{
    CreateParameters();
    if (mKind == LxStreamKindGEV)
    {
        CreateSettings();
    }
}

// Closing an open stream still hands its queued buffers out through the owner's hooks, so whatever
// those hooks reach has to be alive at this point.
StreamCore::~StreamCore()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Close();
}

// Reads the atomic copy of the stream rather than mStream, so that Aravis's thread and the
// statistics hooks need no mutex. A closed stream reads as 0.
uint64_t StreamCore::Info(const char* aName) const
{
    ArvStream* lStream = mArvStream.load();
    return lStream != nullptr ? arv_stream_get_info_uint64_by_name(lStream, aName) : 0;
}

void StreamCore::CreateParameters()
{
    // Adds a read-only integer whose value is computed when it is read, so nothing has to push
    // updates into the parameter. The read function is copied into the hook because these lambdas
    // end with the method.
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
        // With Aravis's counter at 120 and a baseline of 100 stored by a reset, the parameter
        // reads 20. Both pointers are kept as they are: aInfo must be a literal or live as long,
        // and aBaseline points at a member.
        lCounter(aName, [this, aInfo, aBaseline]() { return static_cast<int64_t>(Info(aInfo) - aBaseline->load()); });
    };
    // Every block handed out, failed ones included; the rate and the
    // bandwidth count the complete blocks only, as Aravis's own tools do.
    lCounter("BlockCount", [this]() { return mBlockCount.load(); });

    LxGenFloat* lRate = mParameters.AddFloat("AcquisitionRate", kStatistics, 0.0, 0.0, 1e9, "Hz", 2);
    lRate->SetAccess(LxGenAccessReadOnly);
    lRate->SetReadHook([this](double& aValue) {
        // Uses the same clock as the reception times that OnBufferDone gives to mRate; another
        // time base would make the two impossible to compare.
        aValue = mRate.GetRate(NowUs());
        return LxResult();
    });
    LxGenFloat* lBandwidth = mParameters.AddFloat("Bandwidth", kStatistics, 0.0, 0.0, 1e12, "bps", 0);
    lBandwidth->SetAccess(LxGenAccessReadOnly);
    lBandwidth->SetReadHook([this](double& aValue) {
        aValue = mRate.GetBandwidth(NowUs());
        return LxResult();
    });

    lAravisCounter("ResendPacketRequested", "n_resend_requests", &mResendBaseline);
    lAravisCounter("PacketsResent", "n_resent_packets", &mResentBaseline);
    lAravisCounter("PacketsMissing", "n_missing_packets", &mMissingPacketBaseline);
    // Blocks, counted from the gaps in the block IDs that reached buffers.
    lCounter("BlockIDsMissing", [this]() { return static_cast<int64_t>(mMissingBlockIDs.load()); });
    lCounter("PipelineBlocksDropped", [this]() { return static_cast<int64_t>(mHooks.mGetPipelineBlocksDropped()); });
    lCounter("ErrorCount", [this]() { return mErrorCount.load(); });
    // Blocks whose leader claimed more than arrived, or that outgrew the
    // camera's PayloadSize: failed, never grown into.
    lCounter("BlocksRefused", [this]() { return mRefusedCount.load(); });

    LxGenEnum* lLastError = mParameters.AddEnum("LastError", kStatistics);
    for (uint32_t lCode : kResultCodes)
    {
        // A code that a buffer fails with but that kResultCodes lacks would be read back as a
        // value without an entry, so a new failure code belongs in that table too.
        lLastError->AddEntry(LxResult::GetCodeString(lCode), lCode);
    }
    lLastError->SetAccess(LxGenAccessReadOnly);
    // Holds the latest failure: a complete block does not clear it, and aborted buffers never set
    // it. It goes back to 0 with a reset or the next opening.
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
        mMissingBlockIDs.store(0);
        // The last block's ID belongs to Aravis's thread and has no lock, so a reset from another
        // thread leaves a flag that CountGap picks up at the next block.
        mForgetLastBlock.store(true);
        // Aravis's own counters run on, so the reset remembers where they stand and the read hooks
        // subtract it.
        mResendBaseline.store(Info("n_resend_requests"));
        mResentBaseline.store(Info("n_resent_packets"));
        mMissingPacketBaseline.store(Info("n_missing_packets"));
        mHooks.mResetPipelineBlocksDropped();
        return LxResult();
    });
}


void StreamCore::CreateSettings()
{
    // The packet size is the camera's; the rest are the ArvStream's, read
    // from it while it is open (what Aravis chose for the camera until one
    // is set) and pushed into it at once, or when it opens.
    LxGenInteger* lPacketSize = mParameters.AddInteger("PacketSize", kSettings, 1500, 576, 16384);
    lPacketSize->SetToolTip("Bytes per stream packet, written to the camera (GevSCPSPacketSize).");
    // Holds the control mutex for the whole call, so that the stream cannot be closed and mDevice
    // cleared while the camera is being accessed. The hooks keep a copy of this lambda.
    auto lWithDevice = [this](auto&& aCall) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        if (mDevice == nullptr)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
        }
        return mDevice->GetCore().WithDevice(aCall);
    };
    lPacketSize->SetReadHook([lWithDevice](int64_t& aValue) {
        return lWithDevice([&](ArvDevice* aDevice) {
            ErrorSlot lError;
            aValue = arv_gv_device_get_packet_size(ARV_GV_DEVICE(aDevice), lError.Out());
            return lError ? ErrorResult(lError.Get(), "reading the packet size") : LxResult();
        });
    });
    // Unlike the other settings, the packet size is not kept in mSettings: a write goes straight
    // to the camera, fails while the stream is closed, and is not repeated on the next opening.
    lPacketSize->SetWriteHook([lWithDevice](int64_t aValue) {
        return lWithDevice([&](ArvDevice* aDevice) {
            ErrorSlot lError;
            arv_gv_device_set_packet_size(ARV_GV_DEVICE(aDevice), static_cast<gint>(aValue), lError.Out());
            return lError ? ErrorResult(lError.Get(), "the camera refused the packet size") : LxResult();
        });
    });

    // Sets a setting and pushes it into the stream.
    auto lSet = [this](auto aField, auto aValue) {
        // aField is a pointer to a member of Settings, so one lambda serves the optional and the
        // plain fields alike. While closed, applying does nothing and the stored value waits for
        // CreateArvStreamLocked.
        std::lock_guard<std::mutex> lLock(mControlMutex);
        mSettings.*aField = aValue;
        ApplySettingsLocked();
        return LxResult();
    };
    // Reads a property of the open stream, else what was set, else aDefault.
    auto lRead = [this](const char* aProperty, auto aField, auto aDefault) {
        // The type of aDefault selects how the property is read and is also the return type, so it
        // has to match the type inside the optional field.
        std::lock_guard<std::mutex> lLock(mControlMutex);
        ArvStream* lStream = mStream.Get();
        using Value = decltype(aDefault);
        if (lStream != nullptr && ARV_IS_GV_STREAM(lStream))
        {
            // g_object_get writes through the pointer in the property's own C type, which the
            // compiler cannot check. The variable must therefore have exactly that type: a gdouble
            // here, a 32-bit integer in the other branches.
            if constexpr (std::is_same_v<Value, double>)
            {
                gdouble lValue = 0.0;
                g_object_get(lStream, aProperty, &lValue, nullptr);
                return Value(lValue);
            }
            else if constexpr (std::is_same_v<Value, bool>)
            {
                // The property is an enumeration, not a boolean: whatever mode is set other than
                // never asking again reads as true.
                gint lValue = 0;
                g_object_get(lStream, aProperty, &lValue, nullptr);
                return lValue != ARV_GV_STREAM_PACKET_RESEND_NEVER;
            }
            else
            {
                guint lValue = 0;
                g_object_get(lStream, aProperty, &lValue, nullptr);
                return Value(lValue);
            }
        }
        return (mSettings.*aField).value_or(aDefault);
    };

    LxGenBoolean* lResend = mParameters.AddBoolean("PacketResend", kSettings, false);
    lResend->SetToolTip("Ask the camera to send missing packets again; on by default only for cameras that say "
                        "they answer such requests.");
    lResend->SetReadHook([lRead](bool& aValue) {
        aValue = lRead("packet-resend", &Settings::mPacketResend, false);
        return LxResult();
    });
    lResend->SetWriteHook([lSet](bool aValue) { return lSet(&Settings::mPacketResend, aValue); });

    // Shared by the three waiting times. Their maximum of 60000000 us, one minute, fits a guint,
    // so the narrowing in ApplySettingsLocked loses nothing.
    auto lInteger = [this, lSet, lRead](const char* aName, const char* aProperty, std::optional<int64_t> Settings::*aField,
                                        int64_t aDefault, int64_t aMax, const char* aToolTip) {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kSettings, aDefault, 0, aMax);
        lParameter->SetToolTip(aToolTip);
        lParameter->SetReadHook([lRead, aProperty, aField, aDefault](int64_t& aValue) {
            aValue = aProperty != nullptr ? lRead(aProperty, aField, aDefault) : 0;
            return LxResult();
        });
        lParameter->SetWriteHook([lSet, aField](int64_t aValue) { return lSet(aField, aValue); });
    };
    lInteger("PacketTimeout", "packet-timeout", &Settings::mPacketTimeoutUs, 20000, 60000000,
             "Microseconds to wait for a packet asked for again before asking once more.");
    lInteger("InitialPacketTimeout", "initial-packet-timeout", &Settings::mInitialPacketTimeoutUs, 1000, 60000000,
             "Microseconds to wait for a missing packet before it is asked for again.");
    lInteger("FrameRetention", "frame-retention", &Settings::mFrameRetentionUs, 100000, 60000000,
             "Microseconds an incomplete block is kept waiting for its packets before it fails.");
    // The maximum is INT32_MAX because the value is passed on as a gint.
    LxGenInteger* lSocket = mParameters.AddInteger("SocketBufferSize", kSettings, 0, 0, INT32_MAX);
    lSocket->SetToolTip("Bytes of the receiving socket's buffer; 0 takes as many as the system allows.");
    // Gives back what was asked for, open or not; the size the system really granted is not read.
    lSocket->SetReadHook([this](int64_t& aValue) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        aValue = mSettings.mSocketBufferSize;
        return LxResult();
    });
    lSocket->SetWriteHook([lSet](int64_t aValue) { return lSet(&Settings::mSocketBufferSize, aValue); });

    LxGenFloat* lRatio = mParameters.AddFloat("PacketRequestRatio", kSettings, 0.25, 0.0, 2.0, "", 2);
    lRatio->SetToolTip("Most packets of a block asked for again, as a share of the block's packets.");
    lRatio->SetReadHook([lRead](double& aValue) {
        aValue = lRead("packet-request-ratio", &Settings::mPacketRequestRatio, 0.25);
        return LxResult();
    });
    lRatio->SetWriteHook([lSet](double aValue) { return lSet(&Settings::mPacketRequestRatio, aValue); });

    LxGenInteger* lReceiver = mParameters.AddInteger("DataReceiverType", kSettings, LxDataReceiverTypeFilterDriver,
                                                     LxDataReceiverTypeSocket, LxDataReceiverTypeFilterDriver);
    lReceiver->SetToolTip("How the stream's packets are received: 0 through Aravis's UDP socket, 1 through its "
                          "packet socket (a ring the kernel fills from the network interface; needs CAP_NET_RAW, "
                          "else the UDP socket is used). Read while open: the one in use.");
    lReceiver->SetReadHook([this](int64_t& aValue) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        // The two differ when the packet socket was asked for but the UDP socket had to be used:
        // an open stream then reports the UDP socket, and a closed one what was asked for.
        aValue = ReceiverType(mStream ? mReceiving : mSettings.mReceiver);
        return LxResult();
    });
    lReceiver->SetWriteHook([this](int64_t aValue) {
        std::lock_guard<std::mutex> lLock(mControlMutex);
        const ReceivePath lAsked = aValue == LxDataReceiverTypeSocket ? ReceivePath::Socket : ReceivePath::PacketSocket;
        // Compared with the path asked for, not the one in use: a stream that fell back to the UDP
        // socket is not rebuilt when the packet socket is asked for again.
        if (!mStream || lAsked == mSettings.mReceiver)
        {
            mSettings.mReceiver = lAsked;
            return LxResult();
        }
        {
            // Replacing the stream drops the slots without handing their buffers out, so a buffer
            // still queued would never come back to its owner.
            std::lock_guard<std::mutex> lSlots(mMutex);
            if (mQueuedCount > 0)
            {
                return LxResult(LxResult::STATE_ERROR,
                                "the stream's receiver changes only while the stream holds no buffer");
            }
        }
        // Stored before the replacement because CreateArvStreamLocked chooses its paths from this
        // setting.
        mSettings.mReceiver = lAsked;
        return ReplaceArvStreamLocked();
    });
}

// Swaps the ArvStream for a new one, with mControlMutex held by the caller. mMutex must not be
// held: releasing the stream waits for Aravis's thread, which may itself be waiting for mMutex in
// OnBufferDone. If no new stream can be made, the object is left closed and the user has to open
// it again.
LxResult StreamCore::ReplaceArvStreamLocked()
{
    mArvStream.store(nullptr);
    // Releasing the stream ends Aravis's thread and lets go of the buffers
    // an abort parked there; the slots go after it.
    mStream.Reset();
    {
        std::lock_guard<std::mutex> lSlots(mMutex);
        DropSlotsLocked();
    }
    const LxResult lResult = CreateArvStreamLocked();
    if (lResult.IsFailure())
    {
        // Closed: without a stream there is nothing to stream from.
        mStreamingDevice.store(nullptr);
        mDevice = nullptr;
    }
    return lResult;
}

int64_t StreamCore::ReceiverType(ReceivePath aPath)
{
    return aPath == ReceivePath::PacketSocket ? LxDataReceiverTypeFilterDriver : LxDataReceiverTypeSocket;
}

// Reports the path of the current stream or, when closed, of the last one, whereas the
// DataReceiverType parameter then shows the path asked for.
LxDataReceiverType StreamCore::GetDataReceiverType() const
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    return static_cast<LxDataReceiverType>(ReceiverType(mReceiving));
}

// Tries the receive paths in order and keeps the first stream whose socket can be guarded. The
// caller holds mControlMutex and has set mDevice. With the packet socket asked for and permitted
// the order is packet socket, then UDP socket; otherwise the UDP socket stands alone.
LxResult StreamCore::CreateArvStreamLocked()
{
    // A packet socket that cannot be guarded gives way to the UDP socket.
    std::vector<ReceivePath> lPaths = {ReceivePath::Socket};
    if (mKind == LxStreamKindGEV && mSettings.mReceiver == ReceivePath::PacketSocket && CanOpenPacketSocket())
    {
        lPaths.insert(lPaths.begin(), ReceivePath::PacketSocket);
    }
    LxResult lResult;
    for (ReceivePath lPath : lPaths)
    {
        ObjectRef<ArvStream> lStream(mDevice->GetCore().CreateStream(&StreamCore::OnArvCallback, this, lPath, lResult));
        if (!lStream)
        {
            // A stream that cannot be created at all ends the attempt; the next path is tried just
            // when guarding fails.
            return lResult;
        }
        // Has to come before the stream is published below, since the guard requires that the
        // stream has no buffers yet.
        lResult = GuardStreamSocket(lStream.Get(), lPath);
        if (lResult.IsOK())
        {
            mStream = std::move(lStream);
            mReceiving = lPath;
            ApplySettingsLocked();
            // Stored last: from here on QueueBuffer finds the stream and may push buffers into it,
            // so guard and settings must be in place.
            mArvStream.store(mStream.Get());
            return lResult;
        }
    }
    return lResult;
}

// Runs for a new stream and again after each stored setting, pushing all of them every time. An
// optional that was never set is skipped, which leaves Aravis's own choice for the camera
// standing. Needs mControlMutex.
void StreamCore::ApplySettingsLocked()
{
    ArvStream* lStream = mStream.Get();
    if (lStream == nullptr || !ARV_IS_GV_STREAM(lStream))
    {
        return;
    }
    if (mSettings.mPacketResend)
    {
        g_object_set(lStream, "packet-resend",
                     *mSettings.mPacketResend ? ARV_GV_STREAM_PACKET_RESEND_ALWAYS : ARV_GV_STREAM_PACKET_RESEND_NEVER,
                     nullptr);
    }
    const std::pair<const char*, const std::optional<int64_t>*> kTimes[] = {
        {"packet-timeout", &mSettings.mPacketTimeoutUs},
        {"initial-packet-timeout", &mSettings.mInitialPacketTimeoutUs},
        {"frame-retention", &mSettings.mFrameRetentionUs},
    };
    for (const auto& [lProperty, lValue] : kTimes)
    {
        if (*lValue)
        {
            // g_object_set takes variable arguments and reads them by the property's type, so the
            // 64-bit value has to be cast to guint here; passed as it is, it could be misread.
            g_object_set(lStream, lProperty, static_cast<guint>(**lValue), nullptr);
        }
    }
    if (mSettings.mPacketRequestRatio)
    {
        g_object_set(lStream, "packet-request-ratio", *mSettings.mPacketRequestRatio, nullptr);
    }
    // Aravis's own sizing gives the socket no more than one payload, which
    // for small images holds a few packets only: without a size of the
    // user's, the socket asks for as much as the system gives
    // (net.core.rmem_max caps it).
    const int64_t lSocketBuffer = mSettings.mSocketBufferSize > 0 ? mSettings.mSocketBufferSize : kLargeSocketBuffer;
    g_object_set(lStream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size",
                 static_cast<gint>(lSocketBuffer), nullptr);
}

// Checks the device first, then creates the stream under the control mutex and starts the
// statistics afresh. A null device fails the cast and is reported as NOT_SUPPORTED.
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
    // Any transport other than USB3 Vision counts as GEV here.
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
    // Set before the stream exists because CreateArvStreamLocked creates it through mDevice; a
    // failure takes it back, so that mDevice stays null while closed.
    mDevice = lDevice;
    const LxResult lResult = CreateArvStreamLocked();
    if (lResult.IsFailure())
    {
        mDevice = nullptr;
        return lResult;
    }
    mBlockCount.store(0);
    mErrorCount.store(0);
    mRefusedCount.store(0);
    mLastError.store(0);
    mMissingBlockIDs.store(0);
    mForgetLastBlock.store(true);
    mRate.Reset();
    // The new ArvStream brings counters of its own, so baselines from an earlier stream would be
    // subtracted from the wrong counts.
    for (std::atomic<uint64_t>* lBaseline : {&mResendBaseline, &mResentBaseline, &mMissingPacketBaseline})
    {
        lBaseline->store(0);
    }
    mHooks.mResetPipelineBlocksDropped();
    mStreamingDevice.store(lDevice);
    return LxResult();
}

// Ends reception and returns the buffers still queued as ABORTED. The order matters: hide the
// stream from other threads, release it so that Aravis's thread is gone, and then take the slots
// apart. Buffers already in mOutput stay there and can be retrieved after closing.
LxResult StreamCore::Close()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mStream)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
    }
    mArvStream.store(nullptr);
    mStreamingDevice.store(nullptr);
    // Releasing the stream ends Aravis's thread, and Aravis lets go of the
    // ArvBuffers in its queues; the idle ones are the slots' own.
    mStream.Reset();
    std::vector<LxBuffer*> lAborted;
    {
        std::lock_guard<std::mutex> lSlots(mMutex);
        for (const std::unique_ptr<Slot>& lSlot : mSlots)
        {
            // A buffer that OnBufferDone has claimed is no longer marked as queued, so it is not
            // handed out a second time.
            if (lSlot->mQueued)
            {
                lSlot->mBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
                lAborted.push_back(lSlot->mBuffer);
            }
        }
        DropSlotsLocked();
    }
    // Done after mMutex is released, since HandOut locks it itself and the mutex is not recursive.
    // The pointers were collected first because the slots are gone by now.
    for (LxBuffer* lBuffer : lAborted)
    {
        HandOut(lBuffer);
    }
    mDevice = nullptr;
    return LxResult();
}

bool StreamCore::IsOpen() const
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    return static_cast<bool>(mStream);
}

// Null while the stream is closed.
LxDevice* StreamCore::GetDevice() const
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    return mDevice;
}

// Finds or makes the slot for a buffer, with mMutex held. Keeping a slot from one round to the
// next lets its ArvBuffer be used again. QueueBuffer has already turned away a buffer that is
// queued, so a slot given up here has no delivery pending for its owner.
StreamCore::Slot* StreamCore::SlotForLocked(LxBuffer* aBuffer)
{
    auto lIt = mSlotOf.find(aBuffer);
    if (lIt != mSlotOf.end())
    {
        Slot* lSlot = lIt->second;
        // Both address and size must match, because the ArvBuffer was made for exactly this
        // memory: a buffer that grew from 1 MB to 2 MB gets a new slot even if its address stayed
        // the same.
        if (aBuffer->GetDataPointer() == lSlot->mMemory && aBuffer->GetSize() == lSlot->mSize)
        {
            return lSlot;
        }
        // The buffer has other memory (grown): its old slot is nobody's,
        // and goes once Aravis has let go of it.
        lSlot->mBuffer = nullptr;
        mSlotOf.erase(lIt);
    }
    // Comes after the old slot has lost its buffer, so that this one can go at once if Aravis
    // holds nothing of it. Cleaning up here keeps slots from piling up when buffers grow
    // repeatedly.
    FreeUnusedSlotsLocked();
    auto lSlot = std::make_unique<Slot>();
    lSlot->mMemory = aBuffer->GetDataPointer();
    lSlot->mSize = aBuffer->GetSize();
    lSlot->mBuffer = aBuffer;
    // The slot is allocated on its own, so this address stays good when the vector grows. mSlotOf
    // and the ArvBuffer's user data both rely on that.
    Slot* lPointer = lSlot.get();
    mSlots.push_back(std::move(lSlot));
    mSlotOf[aBuffer] = lPointer;
    return lPointer;
}

// Removes slots that have neither an owner nor an ArvBuffer in Aravis's queues. Both conditions
// are needed: an ArvBuffer still with Aravis carries the slot's address as user data and leads
// back to it when it comes out.
void StreamCore::FreeUnusedSlotsLocked()
{
    mSlots.erase(std::remove_if(mSlots.begin(), mSlots.end(),
                                [](const std::unique_ptr<Slot>& aSlot) {
                                    if (aSlot->mBuffer != nullptr || aSlot->mInAravisQueues > 0)
                                    {
                                        return false;
                                    }
                                    if (aSlot->mArvBuffer != nullptr)
                                    {
                                        g_object_unref(aSlot->mArvBuffer);
                                    }
                                    return true;
                                }),
                 mSlots.end());
}

// Gives a buffer to Aravis without copying: the block is written straight into the buffer's
// memory, which must therefore stay valid until Aravis has let go of it. That may be later than an
// abort; see ForgetBufferMemory.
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
    // Turns delivered slots idle where possible, so that their ArvBuffers can be pushed again
    // instead of being replaced. It locks mMutex itself and so has to run before the lock below.
    ReleaseFinishedBuffers();
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mQueuedCount >= kQueueMaximum)
        {
            return LxResult(LxResult::BUFFER_TOO_SMALL, "The stream holds as many buffers as it takes.");
        }
        auto lKnown = mSlotOf.find(aBuffer);
        if (lKnown != mSlotOf.end() && lKnown->second->mQueued && lKnown->second->mBuffer == aBuffer)
        {
            return LxResult(LxResult::STATE_ERROR, "The buffer is queued already.");
        }
        Slot* lSlot = SlotForLocked(aBuffer);
        lSlot->mQueued = true;
        ++mQueuedCount;
        // The ArvBuffer must not be pushed a second time; marking the slot as queued is enough for
        // OnBufferDone to hand this buffer out when the block arrives.
        if (lSlot->mState == Slot::State::InAravis)
        {
            return LxResult(); // parked by an abort: in Aravis's queue still
        }
        if (lSlot->mState == Slot::State::Delivered)
        {
            // Its ArvBuffer has not come out of Aravis's output queue yet
            // (Aravis has not returned from telling of it): that one is let
            // go when it does, and the slot gets a new one.
            g_object_unref(lSlot->mArvBuffer);
            lSlot->mArvBuffer = nullptr;
        }
        if (lSlot->mArvBuffer == nullptr)
        {
            // The slot goes in as user data, by which the callback and ReleaseFinishedBuffers find
            // it again. No destroy function is given, as the memory is not Aravis's to free.
            lSlot->mArvBuffer = arv_buffer_new_full(lSlot->mSize, lSlot->mMemory, lSlot, nullptr);
        }
        // State and count are set before the push, because Aravis's thread may fill the buffer
        // immediately. Its callback then waits for mMutex and finds the slot up to date.
        lSlot->mState = Slot::State::InAravis;
        ++lSlot->mInAravisQueues;
        // Aravis's queue takes a reference of its own while it holds the
        // buffer; the slot keeps the one it made.
        arv_stream_push_buffer(lStream, ARV_BUFFER(g_object_ref(lSlot->mArvBuffer)));
    }
    return LxResult();
}

// Called by Aravis with the pointer given to CreateStream. Events other than a finished buffer are
// ignored.
void StreamCore::OnArvCallback(void* aUserData, ArvStreamCallbackType aType, ArvBuffer* aBuffer)
{
    if (aType == ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE && aBuffer != nullptr)
    {
        static_cast<StreamCore*>(aUserData)->OnBufferDone(aBuffer);
    }
}

// Works out how many blocks were lost between the previous known block and this one, and whom to
// charge for them. If Aravis's underrun counter moved in between, it lacked buffers and the whole
// gap counts as dropped by the pipeline; otherwise the blocks count as missing. The first block
// after opening or a reset has no predecessor and gives no gap.
void StreamCore::CountGap(uint64_t aBlockID, bool aExtendedIDs)
{
    const uint64_t lUnderruns = Info("n_underruns");
    if (mForgetLastBlock.exchange(false))
    {
        mLastBlockID.reset();
        mUnknownSinceLast = 0;
    }
    uint64_t lGap = 0;
    if (mLastBlockID)
    {
        if (aExtendedIDs)
        {
            // From 10 to 14 the gap is 3. The comparison keeps a late or repeated block from
            // wrapping the unsigned subtraction into a huge gap.
            lGap = aBlockID > *mLastBlockID ? aBlockID - *mLastBlockID - 1 : 0;
        }
        else
        {
            // 16-bit IDs run 1 to 65535 and on to 1 again; a step of half
            // the range or more is a late block, not a gap.
            uint64_t lStep = (aBlockID - *mLastBlockID) & 0xFFFF;
            // The ID 0 is skipped at the wrap, so one step too many was counted. From 65534 to 2
            // the masked difference is 4, less one is 3 steps, which makes a gap of 2: blocks
            // 65535 and 1.
            if (aBlockID < *mLastBlockID && lStep > 0)
            {
                --lStep;
            }
            // A block 9 after block 10 gives a step of 65534, beyond half the range, and so no
            // gap; a repeated ID gives a step of 0 and none either.
            lGap = lStep >= 1 && lStep < 0x8000 ? lStep - 1 : 0;
        }
    }
    // Blocks that came without their leader are in the gap, but came.
    lGap -= std::min(lGap, mUnknownSinceLast);
    // The count was used up by this gap: going from 10 to 14 with two leaderless blocks in between
    // leaves one block missing. Kept on, it would hide losses in the next gap as well.
    mUnknownSinceLast = 0;
    if (lGap > 0)
    {
        if (lUnderruns != mUnderrunsAtLastBlock)
        {
            for (uint64_t lIndex = 0; lIndex < lGap; ++lIndex)
            {
                mHooks.mCountPipelineBlockDropped();
            }
        }
        else
        {
            mMissingBlockIDs.fetch_add(lGap);
        }
    }
    mLastBlockID = aBlockID;
    mUnderrunsAtLastBlock = lUnderruns;
}

// Receives a finished ArvBuffer on Aravis's thread. It first claims the user's buffer from the
// slot, then does the gap count, then writes the outcome into the buffer and hands it out. Gaps
// are counted for parked slots too, so that a block written into one is not taken for a missing ID
// later.
void StreamCore::OnBufferDone(ArvBuffer* aBuffer)
{
    auto* lSlot = static_cast<Slot*>(const_cast<void*>(arv_buffer_get_user_data(aBuffer)));
    LxBuffer* lBuffer = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        // After a replacement the slot's state describes its newer ArvBuffer, which the older one
        // must not alter.
        if (lSlot->mArvBuffer == aBuffer)
        {
            lSlot->mState = Slot::State::Delivered;
        }
        // Claiming under mMutex decides between delivery and abort: whichever clears mQueued first
        // hands the buffer out, and the other finds nothing to do.
        if (lSlot->mQueued)
        {
            lBuffer = lSlot->mBuffer;
            lSlot->mQueued = false;
            --mQueuedCount;
        }
    }
    ReleaseFinishedBuffers();
    const ArvBufferStatus lStatus = arv_buffer_get_status(aBuffer);
    // These buffers hold no block, so they leave the block, error and gap counts alone.
    if (lStatus == ARV_BUFFER_STATUS_ABORTED || lStatus == ARV_BUFFER_STATUS_CLEARED)
    {
        if (lBuffer != nullptr)
        {
            lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
            HandOut(lBuffer);
        }
        return;
    }
    uint64_t lBlockID = arv_buffer_get_frame_id(aBuffer);
    // An ID equal to the one this slot delivered before was not written by a new leader, but is
    // left over from the slot's previous round.
    if (lBlockID == lSlot->mLastBlockID)
    {
        // The block's leader never came: its ID is not known.
        lBlockID = 0;
        ++mUnknownSinceLast;
    }
    else
    {
        lSlot->mLastBlockID = lBlockID;
        CountGap(lBlockID, lBlockID > 0xFFFF);
    }
    if (lBuffer == nullptr)
    {
        // Written into a parked slot: nobody had queued a buffer for it.
        mHooks.mCountPipelineBlockDropped();
        return;
    }
    // GetDevice would lock mControlMutex, which Close holds while it waits for this thread to end:
    // both would wait forever. While no device is set, the payload size is passed as 0.
    LxAravisDevice* lDevice = mStreamingDevice.load();
    const uint32_t lPayloadSize = lDevice != nullptr ? lDevice->GetCore().GetLockedPayloadSize() : 0;
    if (FillBuffer(aBuffer, *lBuffer, lPayloadSize, false))
    {
        ++mRefusedCount;
    }
    lBuffer->SetBlockID(lBlockID);
    const uint64_t lReceptionUs = NowUs();
    lBuffer->SetReceptionTime(lReceptionUs);
    const LxResult& lResult = lBuffer->GetOperationResult();
    ++mBlockCount;
    if (lResult.IsFailure())
    {
        ++mErrorCount;
        mLastError.store(lResult.GetCode());
    }
    else
    {
        mRate.OnArrival(lReceptionUs, lBuffer->GetPayloadSize());
    }
    // The last use of lBuffer: once handed out, it may be read, queued again or freed by its new
    // holder, which is why results and statistics are dealt with above.
    HandOut(lBuffer);
}

// Offers the buffer to the owner's hook and keeps it for RetrieveBuffer if the hook returns false.
// Must be called without mMutex. Close and AbortLocked call it with mControlMutex held, so on
// those paths the hook must not call a method that takes that mutex.
void StreamCore::HandOut(LxBuffer* aBuffer)
{
    if (mHooks.mDeliverBuffer(aBuffer))
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mOutput.push_back(aBuffer);
    }
    mOutputCondition.notify_all();
}

// Empties Aravis's output queue without waiting, and does nothing while closed. The blocks were
// already reported through the callback; what happens here is bookkeeping of references and slot
// states.
void StreamCore::ReleaseFinishedBuffers()
{
    ArvStream* lStream = mArvStream.load();
    if (lStream == nullptr)
    {
        return;
    }
    std::lock_guard<std::mutex> lLock(mMutex);
    while (ArvBuffer* lFinished = arv_stream_try_pop_buffer(lStream))
    {
        auto* lSlot = static_cast<Slot*>(const_cast<void*>(arv_buffer_get_user_data(lFinished)));
        // A replaced ArvBuffer fails the first test, so it cannot mark the slot idle while the
        // newer one is still with Aravis.
        if (lSlot->mArvBuffer == lFinished && lSlot->mState == Slot::State::Delivered)
        {
            lSlot->mState = Slot::State::Idle;
        }
        // Counts replaced ArvBuffers as well, so the slot can be freed when the last of them is
        // out.
        --lSlot->mInAravisQueues;
        // The queue's reference; the slot keeps its own (a replaced
        // ArvBuffer has only this one left).
        g_object_unref(lFinished);
    }
}

// The return value tells whether a buffer was obtained, and aOperationResult how its block went: a
// failed or aborted block still returns OK here. Buffers that the owner's hook accepted never show
// up in this queue.
LxResult StreamCore::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The buffer pointer is null.");
    }
    std::unique_lock<std::mutex> lLock(mMutex);
    auto lReady = [this]() { return !mOutput.empty(); };
    // This value means no time limit: the wait ends when HandOut puts a buffer into mOutput. A
    // timeout of 0, in contrast, just looks whether one is there.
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

// Returns the queued buffers to the user while Aravis keeps running. The ArvBuffers stay in its
// queues as parked slots, so Aravis may still write into their memory afterwards. Needs
// mControlMutex, and mMutex free.
void StreamCore::AbortLocked()
{
    std::vector<LxBuffer*> lAborted;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        for (const std::unique_ptr<Slot>& lSlot : mSlots)
        {
            if (lSlot->mQueued)
            {
                // Cleared under the lock before the result is set, so that a block finishing now
                // finds no owner and leaves the buffer to this method.
                lSlot->mQueued = false;
                lAborted.push_back(lSlot->mBuffer);
            }
        }
        mQueuedCount = 0;
    }
    for (LxBuffer* lBuffer : lAborted)
    {
        lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
        HandOut(lBuffer);
    }
}

// Forgets all slots, with mMutex held. Aravis must have given up its buffers first, by a stopped
// thread or a released stream, because its ArvBuffers point to the slots destroyed here.
void StreamCore::DropSlotsLocked()
{
    for (const std::unique_ptr<Slot>& lSlot : mSlots)
    {
        if (lSlot->mArvBuffer != nullptr)
        {
            g_object_unref(lSlot->mArvBuffer); // the slot's own reference
        }
    }
    mSlots.clear();
    mSlotOf.clear();
    mQueuedCount = 0;
}

// Makes Aravis let go of memory it kept after an abort, so that the user can free it. This costs a
// restart of the stream thread and is skipped when no slot calls for it.
LxResult StreamCore::ForgetBufferMemory()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mStream)
    {
        return LxResult();
    }
    bool lParked = false;
    {
        std::lock_guard<std::mutex> lSlots(mMutex);
        for (const std::unique_ptr<Slot>& lSlot : mSlots)
        {
            // In Aravis's queues without being queued by the user: parked by an abort, or
            // delivered and not yet popped from the output queue. Buffers that are properly queued
            // do not trigger the restart.
            lParked = lParked || (lSlot->mInAravisQueues > 0 && !lSlot->mQueued);
        }
    }
    if (!lParked)
    {
        return LxResult();
    }
    // The restart takes every buffer from Aravis, including those still queued, so these go back
    // to their owner as ABORTED first.
    AbortLocked();
    // Only a stopped thread lets Aravis give up the buffers in its queues.
    // It starts again at once: Aravis expects it to run until the stream
    // goes.
    arv_stream_stop_thread(mStream.Get(), TRUE);
    {
        std::lock_guard<std::mutex> lSlots(mMutex);
        DropSlotsLocked();
    }
    arv_stream_start_thread(mStream.Get());
    // Reached after the slots are dropped, as the guard needs a stream without buffers. The packet
    // socket path is guarded anew because the restarted thread opened another socket.
    if (mReceiving == ReceivePath::Socket || GuardStreamSocket(mStream.Get(), mReceiving).IsOK())
    {
        return LxResult(); // the UDP socket outlives the thread, and its filter with it
    }
    // The thread's new packet socket could not be guarded: a stream of its
    // own replaces it.
    return ReplaceArvStreamLocked();
}

// Afterwards the memory is still known to Aravis; ForgetBufferMemory has to follow before it is
// freed.
LxResult StreamCore::AbortQueuedBuffers()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mStream)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open.");
    }
    AbortLocked();
    return LxResult();
}

// Counts the user's buffers, not Aravis's: right after an abort it is 0 although parked ArvBuffers
// remain in Aravis's queues.
uint32_t StreamCore::GetQueuedBufferCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mQueuedCount;
}

uint32_t StreamCore::GetQueuedBufferMaximum() const
{
    return kQueueMaximum;
}

} // namespace LxAravisLib
