#pragma once

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>
#include <LxVirtualCamera/LxVirtualDevice.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace LxTest
{

// A parameter array that a test fills feature by feature, with control over
// availability and readability. Used by the fake device and streams below.
class FakeParameters
{
public:
    FakeParameters();
    ~FakeParameters();
    FakeParameters(const FakeParameters&) = delete;
    FakeParameters& operator=(const FakeParameters&) = delete;

    LxGenParameterArray* GetArray() { return mArray.get(); }
    const LxGenParameterArray* GetConstArray() const { return mArray.get(); }

    void AddInteger(const std::string& aName, int64_t aValue, bool aAvailable = true, bool aReadable = true);
    void AddFloat(const std::string& aName, double aValue, bool aAvailable = true, bool aReadable = true);
    void AddBoolean(const std::string& aName, bool aValue, bool aAvailable = true, bool aReadable = true);
    // Entries are name and value; the current entry is the one of aValue.
    void AddEnum(const std::string& aName, const std::vector<std::pair<std::string, int64_t>>& aEntries,
                 int64_t aValue, bool aAvailable = true, bool aReadable = true);
    // aExecute runs on every Execute and gives its result.
    void AddCommand(const std::string& aName, std::function<LxResult()> aExecute);

private:
    std::unique_ptr<LxGenParameterArray> mArray;
};

// A device whose features a test chooses and whose stream enable and disable
// a test can make fail. Records every stream enable, stream disable and
// acquisition command with the "SourceSelector" value at that moment.
class FakeDevice : public LxDevice
{
public:
    FakeDevice();
    ~FakeDevice() override;

    LxResult Connect(const LxString& aConnectionID) override;
    LxResult Disconnect() override;
    bool IsConnected() const override;
    LxGenParameterArray* GetParameters() override;
    LxResult StreamEnable(uint32_t aChannel) override;
    LxResult StreamDisable(uint32_t aChannel) override;

    FakeParameters& Parameters() { return mParameters; }

    // Feature set-up. Without AddSourceSelector the device has no such feature.
    void AddSourceSelector(int64_t aInitial);
    void AddAcquisitionMode(const std::string& aMode);
    // "AcquisitionStart" and "AcquisitionStop" exist from construction; a
    // failing command gives aResult and records nothing.
    void FailCommand(const std::string& aName, const LxResult& aResult);
    void SetStreamEnableResult(const LxResult& aResult);
    void SetStreamDisableResult(const LxResult& aResult);

    // "StreamEnable", "StreamDisable", "AcquisitionStart", "AcquisitionStop",
    // each followed by " source=N" when the device has a "SourceSelector".
    // Stream enable and disable are recorded also when they fail.
    std::vector<std::string> GetCalls() const;
    void ClearCalls();
    // The current "SourceSelector" value (-1 without the feature).
    int64_t GetSourceSelector() const;
    bool IsStreamEnabled() const;

private:
    void Record(const std::string& aCall);
    LxResult RunCommand(const std::string& aName);

    FakeParameters mParameters;
    // Guards every field below: the stream's thread may run the automatic stop.
    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::vector<std::pair<std::string, LxResult>> mFailingCommands;
    LxResult mEnableResult;
    LxResult mDisableResult;
    bool mStreamEnabled = false;
    bool mConnected = true;
};

// A stream that hands out exactly the buffers a test gives it, on the test's
// thread, with the statistics parameters the test adds. Kind and data
// receiver type as given; open from construction.
template <typename TBase>
class BasicFakeStream : public TBase
{
public:
    explicit BasicFakeStream(int32_t aKind) : mKind(aKind) {}

    LxResult Open(LxDevice*, uint32_t) override
    {
        mOpen = true;
        return LxResult();
    }
    LxResult Close() override
    {
        mOpen = false;
        return LxResult();
    }
    bool IsOpen() const override { return mOpen; }
    LxStreamKind GetStreamKind() const override { return static_cast<LxStreamKind>(mKind); }
    LxGenParameterArray* GetParameters() override { return mParameters.GetArray(); }
    LxResult QueueBuffer(LxBuffer*) override { return LxResult(LxResult::NOT_SUPPORTED); }
    LxResult RetrieveBuffer(LxBuffer**, LxResult*, uint32_t) override { return LxResult(LxResult::NOT_SUPPORTED); }
    LxResult AbortQueuedBuffers() override { return LxResult(); }
    uint32_t GetQueuedBufferCount() const override { return 0; }
    uint32_t GetQueuedBufferMaximum() const override { return 0; }

    FakeParameters& Parameters() { return mParameters; }
    void SetOpen(bool aOpen) { mOpen = aOpen; }
    // Tells the registered sinks about aBuffer on the calling thread, as a
    // stream does when it hands a buffer out.
    void Deliver(LxBuffer* aBuffer) { this->NotifyBufferRetrieved(aBuffer); }

private:
    FakeParameters mParameters;
    int32_t mKind;
    bool mOpen = true;
};

class FakeStream : public BasicFakeStream<LxStreamGEV>
{
public:
    explicit FakeStream(int32_t aKind = LxStreamKindGEV, LxDataReceiverType aReceiver = LxDataReceiverTypeSocket)
        : BasicFakeStream<LxStreamGEV>(aKind), mReceiver(aReceiver)
    {
    }
    LxDataReceiverType GetDataReceiverType() const override { return mReceiver; }

private:
    LxDataReceiverType mReceiver;
};

class FakeRtpStream : public BasicFakeStream<LxStreamRTP>
{
public:
    explicit FakeRtpStream(uint16_t aTCPServerPort)
        : BasicFakeStream<LxStreamRTP>(LxStreamKindRTP), mPort(aTCPServerPort)
    {
    }
    uint16_t GetTCPServerPort() const override { return mPort; }

private:
    uint16_t mPort;
};

// The virtual camera, connected, small and delivering as fast as buffers are
// queued, with its stream fed directly from buffers of its own (no pipeline).
class QueuedVirtualCamera
{
public:
    // aTransport: "GigEVision", "USB3Vision" or "RTP".
    explicit QueuedVirtualCamera(const char* aTransport = "GigEVision");
    ~QueuedVirtualCamera();
    QueuedVirtualCamera(const QueuedVirtualCamera&) = delete;
    QueuedVirtualCamera& operator=(const QueuedVirtualCamera&) = delete;

    LxVirtualDevice& GetDevice() { return mDevice; }
    LxGenParameterArray& Features() { return *mDevice.GetParameters(); }
    // Null until Open.
    LxStream* GetStream() { return mStream.get(); }

    // Sets a feature from text; false when the camera refuses.
    bool Set(const char* aName, const char* aValue);
    // Opens the stream and queues aCount buffers of the payload size.
    bool Open(uint32_t aCount);
    // The next filled buffer, queued again at once; its operation result code
    // (or TIMEOUT when none came within aTimeoutMs).
    uint32_t TakeOne(uint32_t aTimeoutMs = 10000);

private:
    LxVirtualDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::vector<std::unique_ptr<LxBuffer>> mBuffers;
};

} // namespace LxTest
