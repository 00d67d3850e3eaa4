/*
 * Gives tests a scripted device and a small virtual camera. The device keeps its features in a
 * parameter array, and its stream switches and acquisition commands log themselves through Record,
 * while results set beforehand decide what those calls return. One non-recursive mutex guards the
 * log, the results and the flags, so Record, which takes it, must be called without it.
 * QueuedVirtualCamera stands apart: Open queues buffers it owns on a stream of its own device, and
 * TakeOne gives each retrieved buffer back to that stream.
 */
#include "Fixtures/FakeDevice.h"

#include <algorithm>

namespace LxTest
{

namespace
{

constexpr const char* kCategory = "Root\\Test";

// Takes the rights a case asks for away from a freshly added parameter.
void Restrict(LxGenParameter* aParameter, bool aAvailable, bool aReadable)
{
    // Rights are only taken away here; a true flag leaves the parameter as it was added.
    if (!aReadable)
    {
        aParameter->SetAccess(LxGenAccessWriteOnly);
    }
    if (!aAvailable)
    {
        aParameter->SetAvailable(false);
    }
}

} // namespace

FakeParameters::FakeParameters() : mArray(std::make_unique<LxGenParameterArray>()) {}

FakeParameters::~FakeParameters() = default;

void FakeParameters::AddInteger(const std::string& aName, int64_t aValue, bool aAvailable, bool aReadable)
{
    Restrict(mArray->AddInteger(LxString(aName), kCategory, aValue), aAvailable, aReadable);
}

void FakeParameters::AddFloat(const std::string& aName, double aValue, bool aAvailable, bool aReadable)
{
    Restrict(mArray->AddFloat(LxString(aName), kCategory, aValue), aAvailable, aReadable);
}

void FakeParameters::AddBoolean(const std::string& aName, bool aValue, bool aAvailable, bool aReadable)
{
    Restrict(mArray->AddBoolean(LxString(aName), kCategory, aValue), aAvailable, aReadable);
}

void FakeParameters::AddEnum(const std::string& aName, const std::vector<std::pair<std::string, int64_t>>& aEntries,
                             int64_t aValue, bool aAvailable, bool aReadable)
{
    LxGenEnum* lEnum = mArray->AddEnum(LxString(aName), kCategory);
    for (const auto& [lEntry, lValue] : aEntries)
    {
        lEnum->AddEntry(LxString(lEntry), lValue);
    }
    // The entries go in before the value that selects among them, and rights are withdrawn last,
    // once the parameter is complete.
    lEnum->Update(aValue);
    Restrict(lEnum, aAvailable, aReadable);
}

void FakeParameters::AddCommand(const std::string& aName, std::function<LxResult()> aExecute)
{
    mArray->AddCommand(LxString(aName), kCategory)->SetExecuteHook(std::move(aExecute));
}

FakeDevice::FakeDevice()
{
    for (const char* lName : {"AcquisitionStart", "AcquisitionStop"})
    {
        // The hook keeps a pointer to a string literal, which lives as long as the program, and
        // this, which stays valid because the mutex member makes the device neither copyable nor
        // movable.
        mParameters.AddCommand(lName, [this, lName] { return RunCommand(lName); });
    }
}

FakeDevice::~FakeDevice() = default;

LxResult FakeDevice::Connect(const LxString&)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mConnected = true;
    return LxResult();
}

LxResult FakeDevice::Disconnect()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mConnected = false;
    return LxResult();
}

bool FakeDevice::IsConnected() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mConnected;
}

LxGenParameterArray* FakeDevice::GetParameters()
{
    return mParameters.GetArray();
}

LxResult FakeDevice::StreamEnable(uint32_t)
{
    // Logged before the lock is taken, since Record locks the same mutex and a second lock by this
    // thread would be undefined behaviour.
    Record("StreamEnable");
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mEnableResult.IsOK())
    {
        mStreamEnabled = true;
    }
    return mEnableResult;
}

LxResult FakeDevice::StreamDisable(uint32_t)
{
    Record("StreamDisable");
    std::lock_guard<std::mutex> lLock(mMutex);
    // A disable that is set to fail leaves the stream marked as enabled.
    if (mDisableResult.IsOK())
    {
        mStreamEnabled = false;
    }
    return mDisableResult;
}

void FakeDevice::AddSourceSelector(int64_t aInitial)
{
    mParameters.AddEnum("SourceSelector", {{"Source0", 0}, {"Source1", 1}, {"Source2", 2}, {"Source3", 3}},
                        aInitial);
}

void FakeDevice::AddAcquisitionMode(const std::string& aMode)
{
    std::vector<std::pair<std::string, int64_t>> lEntries = {{"Continuous", 0},
                                                             {"SingleFrame", 1},
                                                             {"MultiFrame", 2},
                                                             {"SingleFrameReadout", 3},
                                                             {"MultiFrameReadout", 4}};
    const auto lFound = std::find_if(lEntries.begin(), lEntries.end(),
                                     [&aMode](const auto& aEntry) { return aEntry.first == aMode; });
    // An unlisted mode gets 100, clear of the listed 0 to 4, and is appended as an entry of its
    // own. "MultiFrame" thus selects 2 among five entries, while "Custom" selects 100 among six.
    int64_t lValue = lFound != lEntries.end() ? lFound->second : 100;
    if (lFound == lEntries.end())
    {
        lEntries.emplace_back(aMode, lValue);
    }
    mParameters.AddEnum("AcquisitionMode", lEntries, lValue);
}

void FakeDevice::FailCommand(const std::string& aName, const LxResult& aResult)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    // Dropping the earlier entry first keeps at most one result per command, and makes an OK
    // result the way to let a command succeed again.
    mFailingCommands.erase(std::remove_if(mFailingCommands.begin(), mFailingCommands.end(),
                                          [&aName](const auto& aEntry) { return aEntry.first == aName; }),
                           mFailingCommands.end());
    if (!aResult.IsOK())
    {
        mFailingCommands.emplace_back(aName, aResult);
    }
}

void FakeDevice::SetStreamEnableResult(const LxResult& aResult)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mEnableResult = aResult;
}

void FakeDevice::SetStreamDisableResult(const LxResult& aResult)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mDisableResult = aResult;
}

std::vector<std::string> FakeDevice::GetCalls() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mCalls;
}

void FakeDevice::ClearCalls()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mCalls.clear();
}

int64_t FakeDevice::GetSourceSelector() const
{
    int64_t lValue = -1;
    // The fixture drives a fake of its own; the tests check what it leads to.
    (void)mParameters.GetConstArray()->GetEnumValue("SourceSelector", lValue);
    return lValue;
}

bool FakeDevice::IsStreamEnabled() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mStreamEnabled;
}

void FakeDevice::Record(const std::string& aCall)
{
    std::string lCall = aCall;
    int64_t lSource = 0;
    // Read before the lock, so the mutex is not held during the call into the parameter array.
    // With source 2, "StreamEnable" is logged as "StreamEnable source=2"; if the read fails, the
    // bare name is logged.
    if (mParameters.GetConstArray()->GetEnumValue("SourceSelector", lSource).IsOK())
    {
        lCall += " source=" + std::to_string(lSource);
    }
    std::lock_guard<std::mutex> lLock(mMutex);
    mCalls.push_back(lCall);
}

LxResult FakeDevice::RunCommand(const std::string& aName)
{
    {
        // The inner scope frees the mutex before Record takes it again. A configured failure
        // returns from inside it, so the command never reaches the log.
        std::lock_guard<std::mutex> lLock(mMutex);
        for (const auto& [lName, lResult] : mFailingCommands)
        {
            if (lName == aName)
            {
                return lResult;
            }
        }
    }
    Record(aName);
    return LxResult();
}

QueuedVirtualCamera::QueuedVirtualCamera(const char* aTransport)
{
    // The fixture drives a fake of its own; the tests check what it leads to.
    (void)mDevice.Connect(LxString());
    // The features are set before Open, which sizes its buffers by the payload size that the
    // device reports at that time.
    Set("DeviceTLType", aTransport);
    Set("FrameDelivery", "AsFastAsQueued");
    Set("Width", "64");
    Set("Height", "48");
}

QueuedVirtualCamera::~QueuedVirtualCamera()
{
    // The stream is null if Open was never called. Members are destroyed in reverse order, the
    // buffers before the stream, so the stream has to be stopped, emptied and closed here, while
    // the buffers it was given still exist.
    if (mStream)
    {
        // The fixture drives a fake of its own; the tests check what it leads to.
        (void)Features().ExecuteCommand("AcquisitionStop");
        (void)mDevice.StreamDisable();
        // Best effort on the way out: nobody is left to hear a failure.
        (void)mStream->AbortQueuedBuffers();
        (void)mStream->Close();
    }
    // Best effort on the way out: nobody is left to hear a failure.
    (void)mDevice.Disconnect();
}

bool QueuedVirtualCamera::Set(const char* aName, const char* aValue)
{
    LxGenParameter* lParameter = Features().Get(LxString(aName));
    // An unknown feature gives false just as a refused value does.
    return lParameter != nullptr && lParameter->FromString(LxString(aValue)).IsOK();
}

bool QueuedVirtualCamera::Open(uint32_t aCount)
{
    mStream = mDevice.CreateStream();
    uint32_t lSize = 0;
    // The payload size is asked for only once the stream is open. After a failure here or below,
    // mStream stays set, so the destructor still does the clean-up.
    if (!mStream->Open(&mDevice).IsOK() || !mDevice.GetPayloadSize(lSize).IsOK())
    {
        return false;
    }
    for (uint32_t lIndex = 0; lIndex < aCount; ++lIndex)
    {
        // The stream is handed the address of the buffer itself, which stays put when the vector
        // grows, because only the owning pointers move.
        mBuffers.push_back(std::make_unique<LxBuffer>());
        if (!mBuffers.back()->Alloc(lSize).IsOK() || !mStream->QueueBuffer(mBuffers.back().get()).IsOK())
        {
            return false;
        }
    }
    return true;
}

uint32_t QueuedVirtualCamera::TakeOne(uint32_t aTimeoutMs)
{
    LxBuffer* lBuffer = nullptr;
    LxResult lOperation;
    // The fixture drives a fake of its own; the tests check what it leads to.
    (void)mStream->RetrieveBuffer(&lBuffer, &lOperation, aTimeoutMs);
    // The buffer pointer alone decides: whatever the retrieval returned, no buffer is reported as
    // TIMEOUT. Open must have been called before, as the stream is used without a null test.
    if (lBuffer == nullptr)
    {
        return LxResult::TIMEOUT;
    }
    // The fixture drives a fake of its own; the tests check what it leads to.
    (void)mStream->QueueBuffer(lBuffer);
    // This is the outcome of filling the buffer, held in a local, so queueing the buffer again
    // does not disturb it. Because of that requeue, a camera opened with 2 buffers can serve more
    // than 2 calls.
    return lOperation.GetCode();
}

} // namespace LxTest
