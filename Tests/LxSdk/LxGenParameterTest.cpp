/*
 * Checks parameters and the array that holds them, with a small sample device and sinks that
 * record their calls. SetValue and FromString act as the application, so access, availability,
 * range and write hooks can refuse them; Update acts as the producer and gets past read-only
 * access. Sinks are registered by address and live on the test's stack, so they have to be
 * unregistered before they go out of scope. The later tests add threads, to pin down who notifies,
 * what a hook may wait for and when unregistering returns. The last one follows LxGenStateStack,
 * which restores values on destruction.
 */
#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxGenParameterArray.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Records every notification with the thread it came on.
class RecordingSink : public LxGenEventSink
{
public:
    // Takes no lock, so one instance must not be told from two threads at once. Asking the
    // parameter a question from in here is allowed.
    void OnParameterChanged(LxGenParameter* aParameter) override
    {
        mNames.push_back(aParameter->GetName().GetString());
        mThreads.push_back(std::this_thread::get_id());
        mReadableAtCall.push_back(aParameter->IsReadable());
    }

    std::vector<std::string> mNames;
    std::vector<std::thread::id> mThreads;
    std::vector<bool> mReadableAtCall;
};

// A small device: geometry locked by "TLParamsLocked", an acquisition mode,
// a read-only payload size and a command.
struct SampleDevice
{
    // Add order fixes the index: mLocked becomes 0 and mUserName 7, which the lookup test relies
    // on. mLocked must exist before mWidth is made to depend on it.
    SampleDevice()
    {
        mLocked = mArray.AddInteger("TLParamsLocked", "Root\\TransportLayerControl", 0, 0, 1);
        mLocked->SetAccess(LxGenAccessReadOnly);
        // Valid widths run 16, 32, 48 and so on up to 4096. 650 is in range but falls between 640
        // and 656, so the write table expects it refused.
        mWidth = mArray.AddInteger("Width", "Root\\ImageFormatControl", 640, 16, 4096, 16);
        EXPECT_TRUE(mWidth->SetWritableWhile(mLocked, 0).IsOK());
        mRate = mArray.AddFloat("AcquisitionFrameRate", "Root\\AcquisitionControl", 30.0, 1.0, 1000.0, "Hz", 3);
        mMode = mArray.AddEnum("AcquisitionMode", "Root\\AcquisitionControl");
        mMode->AddEntry("Continuous", 0);
        mMode->AddEntry("SingleFrame", 1);
        // AddEntry hands back the new entry, or null for a name or value already taken, so
        // chaining like this needs both to be new.
        mMode->AddEntry("MultiFrame", 2)->SetAvailable(false);
        mReverse = mArray.AddBoolean("ReverseX", "Root\\ImageFormatControl", false);
        mPayload = mArray.AddInteger("PayloadSize", "Root\\ImageFormatControl", 640 * 480);
        mPayload->SetAccess(LxGenAccessReadOnly);
        mStart = mArray.AddCommand("AcquisitionStart", "Root\\AcquisitionControl");
        mUserName = mArray.AddString("DeviceUserID", "Root\\DeviceControl", "cam", 8);
    }
    // The pointers below lead into this object's own mArray. A copied device would keep pointing
    // at the parameters of the first one.
    SampleDevice(const SampleDevice&) = delete;
    SampleDevice& operator=(const SampleDevice&) = delete;

    LxGenParameterArray mArray;
    LxGenInteger* mLocked = nullptr;
    LxGenInteger* mWidth = nullptr;
    LxGenFloat* mRate = nullptr;
    LxGenEnum* mMode = nullptr;
    LxGenBoolean* mReverse = nullptr;
    LxGenInteger* mPayload = nullptr;
    LxGenCommand* mStart = nullptr;
    LxGenString* mUserName = nullptr;
};

// GoogleTest constructs a new fixture for every test, so each starts with Width at 640, the lock
// at 0 and no hooks or sinks left from another test.
class GenParameterTest : public ::testing::Test, public SampleDevice
{
};

TEST_F(GenParameterTest, ArrayLooksUpByIndexNameAndKind)
{
    ASSERT_EQ(mArray.GetCount(), 8u);
    EXPECT_EQ(mArray.Get(0u), mLocked);
    EXPECT_EQ(mArray.Get(7u), mUserName);
    EXPECT_EQ(mArray.Get(8u), nullptr);
    EXPECT_EQ(mArray.Get("Width"), mWidth);
    EXPECT_EQ(mArray.Get("width"), nullptr);

    EXPECT_EQ(mArray.GetInteger("Width"), mWidth);
    // A typed lookup gives null when the name exists with another kind, so callers need no cast
    // and no separate type check.
    EXPECT_EQ(mArray.GetFloat("Width"), nullptr);
    EXPECT_EQ(mArray.GetEnum("AcquisitionMode"), mMode);
    EXPECT_EQ(mArray.GetInteger("AcquisitionMode"), nullptr);
    EXPECT_EQ(mArray.GetBoolean("ReverseX"), mReverse);
    EXPECT_EQ(mArray.GetCommand("AcquisitionStart"), mStart);
    EXPECT_EQ(mArray.GetString("DeviceUserID"), mUserName);
    EXPECT_EQ(mArray.GetInteger("Missing"), nullptr);

    // A name is taken once; an empty name never.
    EXPECT_EQ(mArray.AddBoolean("Width", "Root", true), nullptr);
    EXPECT_EQ(mArray.AddInteger("", "Root", 0), nullptr);
    EXPECT_EQ(mArray.AddInteger("Bad", "Root", 0, 10, 5), nullptr);
    EXPECT_EQ(mArray.GetCount(), 8u);
}

TEST_F(GenParameterTest, DescribesItself)
{
    LxString lText;
    EXPECT_EQ(mWidth->GetName(), "Width");
    EXPECT_TRUE(mWidth->GetCategory(lText).IsOK());
    EXPECT_EQ(lText, "Root\\ImageFormatControl");
    EXPECT_TRUE(mWidth->GetDisplayName(lText).IsOK());
    EXPECT_EQ(lText, "Width");
    mWidth->SetDisplayName("Image width");
    EXPECT_TRUE(mWidth->GetDisplayName(lText).IsOK());
    EXPECT_EQ(lText, "Image width");
    EXPECT_EQ(mWidth->GetType(), LxGenTypeInteger);
    EXPECT_EQ(mWidth->GetArray(), &mArray);
    EXPECT_TRUE(mRate->GetUnit(lText).IsOK());
    EXPECT_EQ(lText, "Hz");
}

// The value helpers do lookup and access in one call, so a missing name and a name of another kind
// give the same NOT_FOUND.
TEST_F(GenParameterTest, ValueHelpersReportAbsentAndWrongKindAsNotFound)
{
    int64_t lInteger = 0;
    LxString lText;
    EXPECT_EQ(mArray.GetIntegerValue("Missing", lInteger).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mArray.GetIntegerValue("AcquisitionMode", lInteger).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mArray.GetEnumValue("Width", lText).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mArray.ExecuteCommand("Width").GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mArray.SetBooleanValue("Width", true).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mArray.SetStringValue("Width", "x").GetCode(), LxResult::NOT_FOUND);

    EXPECT_TRUE(mArray.GetIntegerValue("Width", lInteger).IsOK());
    EXPECT_EQ(lInteger, 640);
    EXPECT_TRUE(mArray.GetEnumValue("AcquisitionMode", lText).IsOK());
    EXPECT_EQ(lText, "Continuous");
    EXPECT_TRUE(mArray.SetEnumValue("AcquisitionMode", "SingleFrame").IsOK());
    EXPECT_TRUE(mArray.GetEnumValue("AcquisitionMode", lInteger).IsOK());
    EXPECT_EQ(lInteger, 1);
}

// One row of the write table. For a refused write mAfter is the starting value, except for the
// command, which has no value and reads as empty.
struct WriteCase
{
    const char* mName;
    const char* mText;
    uint32_t mCode;
    const char* mAfter; // ToString after the write
};

// Runs each row through FromString. ERR_OVERFLOW marks a number or text beyond the limits,
// INVALID_PARAMETER one that is not a proper value, misses the increment or names no usable entry.
// 4112 is a multiple of 16 but exceeds 4096, so the range decides. The 15 characters of the long
// user ID exceed its limit of 8.
TEST(GenParameterWriteTest, WritesCheckRangeIncrementEntriesAndAccess)
{
    const WriteCase lCases[] = {
        {"Width", "1024", LxResult::OK, "1024"},
        {"Width", "0x100", LxResult::OK, "256"},
        {"Width", "4096", LxResult::OK, "4096"},
        {"Width", "4112", LxResult::ERR_OVERFLOW, "640"},
        {"Width", "0", LxResult::ERR_OVERFLOW, "640"},
        {"Width", "650", LxResult::INVALID_PARAMETER, "640"},
        {"Width", "12a", LxResult::INVALID_PARAMETER, "640"},
        {"Width", "99999999999999999999", LxResult::ERR_OVERFLOW, "640"},
        {"PayloadSize", "100", LxResult::ACCESS_DENIED, "307200"},
        {"AcquisitionFrameRate", "12.5", LxResult::OK, "12.500"},
        {"AcquisitionFrameRate", "1000.001", LxResult::ERR_OVERFLOW, "30.000"},
        {"AcquisitionFrameRate", "nan", LxResult::INVALID_PARAMETER, "30.000"},
        {"AcquisitionFrameRate", "fast", LxResult::INVALID_PARAMETER, "30.000"},
        {"AcquisitionFrameRate", " 5", LxResult::INVALID_PARAMETER, "30.000"},
        {"AcquisitionFrameRate", "+2.5", LxResult::OK, "2.500"},
        {"AcquisitionFrameRate", "1e999", LxResult::ERR_OVERFLOW, "30.000"},
        {"AcquisitionMode", "SingleFrame", LxResult::OK, "SingleFrame"},
        {"AcquisitionMode", "MultiFrame", LxResult::INVALID_PARAMETER, "Continuous"}, // entry unavailable
        {"AcquisitionMode", "Burst", LxResult::INVALID_PARAMETER, "Continuous"},
        {"ReverseX", "true", LxResult::OK, "true"},
        {"ReverseX", "1", LxResult::OK, "true"},
        {"ReverseX", "yes", LxResult::INVALID_PARAMETER, "false"},
        {"DeviceUserID", "left", LxResult::OK, "left"},
        {"DeviceUserID", "too long a name", LxResult::ERR_OVERFLOW, "cam"},
        {"AcquisitionStart", "1", LxResult::NOT_SUPPORTED, ""},
    };
    for (const WriteCase& lCase : lCases)
    {
        SCOPED_TRACE(std::string(lCase.mName) + " <- " + lCase.mText);
        // A new device per row keeps the expected texts independent of row order; otherwise the
        // accepted 1024 would replace the 640 that later rows expect.
        SampleDevice lDevice;
        LxGenParameter* lParameter = lDevice.mArray.Get(lCase.mName);
        ASSERT_NE(lParameter, nullptr);
        RecordingSink lSink;
        ASSERT_TRUE(lParameter->RegisterEventSink(&lSink).IsOK());
        EXPECT_EQ(lParameter->FromString(lCase.mText).GetCode(), lCase.mCode);
        EXPECT_EQ(lParameter->ToString(), lCase.mAfter);
        // Only a successful write is told.
        EXPECT_EQ(lSink.mNames.size(), lCase.mCode == LxResult::OK ? 1u : 0u);
        EXPECT_TRUE(lParameter->UnregisterEventSink(&lSink).IsOK());
    }
}

TEST_F(GenParameterTest, TypedRangeQueriesAndEnumEntries)
{
    int64_t lMin = 0, lMax = 0, lIncrement = 0;
    EXPECT_TRUE(mWidth->GetMin(lMin).IsOK());
    EXPECT_TRUE(mWidth->GetMax(lMax).IsOK());
    EXPECT_TRUE(mWidth->GetIncrement(lIncrement).IsOK());
    EXPECT_EQ(lMin, 16);
    EXPECT_EQ(lMax, 4096);
    EXPECT_EQ(lIncrement, 16);
    EXPECT_EQ(mWidth->SetRange(10, 5).GetCode(), LxResult::INVALID_PARAMETER);

    int64_t lCount = 0;
    EXPECT_TRUE(mMode->GetEntriesCount(lCount).IsOK());
    EXPECT_EQ(lCount, 3);
    const LxGenEnumEntry* lEntry = nullptr;
    ASSERT_TRUE(mMode->GetEntryByValue(2, &lEntry).IsOK());
    LxString lName;
    EXPECT_TRUE(lEntry->GetName(lName).IsOK());
    EXPECT_EQ(lName, "MultiFrame");
    EXPECT_FALSE(lEntry->IsAvailable());
    EXPECT_EQ(mMode->GetEntryByIndex(3, &lEntry).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(mMode->GetEntryByName("Burst", &lEntry).GetCode(), LxResult::NOT_FOUND);
    // Neither a value nor a name may occur twice in one enum: 1 belongs to SingleFrame, and
    // Continuous already stands for 0.
    EXPECT_EQ(mMode->AddEntry("Again", 1), nullptr);
    EXPECT_EQ(mMode->AddEntry("Continuous", 7), nullptr);

    // A value no entry has (set by the producer) reads as its number.
    mMode->Update(9);
    // Update does not check that an entry exists. The number 9 can be shown as text, but asking
    // for the entry name fails with INVALID_DATA because there is none.
    EXPECT_EQ(mMode->ToString(), "9");
    EXPECT_EQ(mMode->GetValue(lName).GetCode(), LxResult::INVALID_DATA);
}

// Width's sink hears of changes to the lock as well, because the lock decides whether Width is
// writable. Four notifications are expected: 800 written, lock 0 to 1, lock 1 to 0, 1024 written.
// The refused writes and the repeated Update(1) add none.
TEST_F(GenParameterTest, DependencyLocksWritesAndTellsDependants)
{
    RecordingSink lSink;
    EXPECT_TRUE(mWidth->RegisterEventSink(&lSink).IsOK());
    EXPECT_TRUE(mWidth->IsWritable());
    EXPECT_TRUE(mWidth->SetValue(800).IsOK());

    mLocked->Update(1);
    EXPECT_FALSE(mWidth->IsWritable());
    EXPECT_TRUE(mWidth->IsReadable());
    EXPECT_EQ(mWidth->SetValue(1024).GetCode(), LxResult::ACCESS_DENIED);
    // The application cannot unlock a read-only lock itself.
    EXPECT_EQ(mLocked->SetValue(0).GetCode(), LxResult::ACCESS_DENIED);

    mLocked->Update(1); // no change: nobody told
    mLocked->Update(0);
    EXPECT_TRUE(mWidth->SetValue(1024).IsOK());
    // The write, the lock, the unlock and the second write.
    EXPECT_EQ(lSink.mNames, (std::vector<std::string>{"Width", "Width", "Width", "Width"}));
    EXPECT_EQ(mWidth->SetWritableWhile(mWidth, 0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mWidth->SetWritableWhile(mRate, 0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(mWidth->UnregisterEventSink(&lSink).IsOK());
}

TEST_F(GenParameterTest, AvailabilityGatesReadsWritesAndCycles)
{
    LxGenInteger* lFrames = mArray.AddInteger("AcquisitionFrameCount", "Root\\AcquisitionControl", 10, 1, 1000);
    // lFrames is usable only in mode 2. Outside it, reads and writes get ACCESS_DENIED and the
    // text is empty, while the stored 10 survives and shows up again once the mode matches.
    ASSERT_TRUE(lFrames->SetAvailableWhile(mMode, 2).IsOK());
    int64_t lValue = 0;
    EXPECT_FALSE(lFrames->IsAvailable());
    EXPECT_EQ(lFrames->GetValue(lValue).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lFrames->SetValue(5).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lFrames->ToString(), "");
    // Update reaches mode 2 although its entry is unavailable; a write of MultiFrame by the
    // application is refused, as the write table shows.
    mMode->Update(2);
    EXPECT_TRUE(lFrames->IsAvailable());
    EXPECT_TRUE(lFrames->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 10);

    // A parameter cannot be available only while it is itself available.
    EXPECT_EQ(mMode->SetAvailableWhile(lFrames, 10).GetCode(), LxResult::INVALID_PARAMETER);
    mReverse->SetAvailable(false);
    EXPECT_FALSE(mReverse->IsReadable());
    EXPECT_FALSE(mReverse->IsWritable());

    // Write-only parameters can be written but not read.
    mUserName->SetAccess(LxGenAccessWriteOnly);
    LxString lText;
    EXPECT_EQ(mUserName->GetValue(lText).GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_TRUE(mUserName->SetValue("right").IsOK());
}

TEST_F(GenParameterTest, HooksSupplyLiveValuesAndCanRefuseWrites)
{
    std::atomic<int64_t> lBlocks{0};
    LxGenInteger* lCount = mArray.AddInteger("BlockCount", "Root\\Statistics", 0);
    lCount->SetAccess(LxGenAccessReadOnly);
    // The value is fetched at each read, so 42 shows without an Update. The hook refers to the
    // local lBlocks and must not run after this test body ends, though the parameter itself lives
    // longer, in the fixture.
    lCount->SetReadHook([&](int64_t& aValue) {
        aValue = lBlocks.load();
        return LxResult();
    });
    lBlocks = 42;
    int64_t lValue = 0;
    EXPECT_TRUE(lCount->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 42);
    EXPECT_EQ(lCount->ToString(), "42");

    // The backend refuses odd widths above 2048 and recomputes the payload
    // size from inside the hook.
    mWidth->SetWriteHook([&](int64_t aWidth) {
        // A failure returned here becomes the result of SetValue, description included, and the
        // stored value stays at 640. 4096 fits Width's own range, so it is the hook that refuses
        // it.
        if (aWidth > 2048)
        {
            return LxResult(LxResult::NOT_SUPPORTED, "too wide");
        }
        mPayload->Update(aWidth * 480);
        return LxResult();
    });
    RecordingSink lSink;
    EXPECT_TRUE(mWidth->RegisterEventSink(&lSink).IsOK());
    EXPECT_TRUE(mPayload->RegisterEventSink(&lSink).IsOK());
    LxResult lResult = mWidth->SetValue(4096);
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_EQ(lResult.GetDescription(), "too wide");
    EXPECT_EQ(mWidth->ToString(), "640");
    // The accepted write gives the payload 1024 * 480 = 491520. The nested Update is made before
    // the hook returns, and PayloadSize is recorded ahead of Width.
    EXPECT_TRUE(mWidth->SetValue(1024).IsOK());
    EXPECT_EQ(mPayload->ToString(), "491520");
    // The hook's write is told after the outer write, which comes first.
    EXPECT_EQ(lSink.mNames, (std::vector<std::string>{"PayloadSize", "Width"}));

    int lExecuted = 0;
    mStart->SetExecuteHook([&] {
        ++lExecuted;
        return LxResult();
    });
    EXPECT_TRUE(mArray.ExecuteCommand("AcquisitionStart").IsOK());
    EXPECT_EQ(lExecuted, 1);
    mStart->SetAvailable(false);
    EXPECT_EQ(mStart->Execute().GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lExecuted, 1);
    EXPECT_TRUE(mWidth->UnregisterEventSink(&lSink).IsOK());
    EXPECT_TRUE(mPayload->UnregisterEventSink(&lSink).IsOK());
}

TEST_F(GenParameterTest, NotifiesOnTheWritingThreadAfterTheChange)
{
    struct ValueSink : LxGenEventSink
    {
        void OnParameterChanged(LxGenParameter* aParameter) override
        {
            // The cast holds because this sink is registered on Width alone, an LxGenInteger.
            // Reading the value here shows that the change is already stored and that a
            // notification leaves the parameter usable.
            EXPECT_TRUE((static_cast<LxGenInteger*>(aParameter)->GetValue(mSeen)).IsOK());
            mThread = std::this_thread::get_id();
        }
        int64_t mSeen = 0;
        std::thread::id mThread;
    } lSink;
    EXPECT_TRUE(mWidth->RegisterEventSink(&lSink).IsOK());
    std::thread::id lWriter;
    std::thread lThread([&] {
        lWriter = std::this_thread::get_id();
        EXPECT_TRUE(mWidth->SetValue(2048).IsOK());
    });
    lThread.join();
    EXPECT_EQ(lSink.mThread, lWriter);
    EXPECT_EQ(lSink.mSeen, 2048);
    EXPECT_TRUE(mWidth->UnregisterEventSink(&lSink).IsOK());
}

TEST_F(GenParameterTest, SinkRegistrationErrorsAndSelfRemoval)
{
    RecordingSink lFirst;
    EXPECT_EQ(mWidth->RegisterEventSink(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(mWidth->RegisterEventSink(&lFirst).IsOK());
    EXPECT_EQ(mWidth->RegisterEventSink(&lFirst).GetCode(), LxResult::GENERIC_ERROR);

    // A sink that leaves from inside its call, and takes the next one with it.
    struct LeavingSink : LxGenEventSink
    {
        // Unregistering oneself from inside the call has to succeed without waiting for that call
        // to end, which would never happen. lLast comes next in line and must be skipped although
        // it was registered when the notification began.
        void OnParameterChanged(LxGenParameter* aParameter) override
        {
            ++mCalls;
            mResult = aParameter->UnregisterEventSink(this);
            EXPECT_TRUE(aParameter->UnregisterEventSink(mOther).IsOK());
        }
        int mCalls = 0;
        LxResult mResult;
        LxGenEventSink* mOther = nullptr;
    } lLeaving;
    RecordingSink lLast;
    lLeaving.mOther = &lLast;
    EXPECT_TRUE(mWidth->RegisterEventSink(&lLeaving).IsOK());
    EXPECT_TRUE(mWidth->RegisterEventSink(&lLast).IsOK());
    // Writing 32 tells lFirst and then lLeaving, which removes itself and lLast. Writing 48
    // reaches lFirst alone: two calls for lFirst, one for lLeaving, none for lLast.
    EXPECT_TRUE(mWidth->SetValue(32).IsOK());
    EXPECT_TRUE(mWidth->SetValue(48).IsOK());
    EXPECT_EQ(lLeaving.mCalls, 1);
    EXPECT_TRUE(lLeaving.mResult.IsOK());
    EXPECT_TRUE(lLast.mNames.empty());
    EXPECT_EQ(lFirst.mNames.size(), 2u);
    EXPECT_EQ(mWidth->UnregisterEventSink(&lLeaving).GetCode(), LxResult::NOT_FOUND);
    EXPECT_TRUE(mWidth->UnregisterEventSink(&lFirst).IsOK());
}

// A hook may wait for another thread that writes other parameters and
// executes commands (as an acquisition stop waits for the streaming thread,
// which may itself stop acquisition on the last frame).
TEST_F(GenParameterTest, HookMayWaitForAThreadThatWritesTheArray)
{
    LxGenInteger* lHeight = mArray.AddInteger("Height", "Root\\ImageFormatControl", 480, 1, 4096);
    // Start from a failure, so that the checks for OK pass only if the worker really stored its
    // results.
    LxResult lInnerWrite(LxResult::GENERIC_ERROR);
    LxResult lInnerCommand(LxResult::GENERIC_ERROR);
    int lDepth = 0;
    // The first run starts the worker and the worker's own Execute is the second, which the depth
    // count keeps from starting another thread. Thread start and join put the accesses to lDepth
    // in order, so a plain int will do.
    mStart->SetExecuteHook([&] {
        if (lDepth++ == 0)
        {
            std::thread lWorker([&] {
                lInnerWrite = lHeight->SetValue(600);
                lInnerCommand = mStart->Execute();
            });
            lWorker.join();
        }
        return LxResult();
    });
    mWidth->SetWriteHook([&](int64_t) { return mStart->Execute(); });
    // The chain is Width's write hook, the command hook, then the worker writing Height. If the
    // array kept a lock during hooks that other writers need, the worker would block and join
    // would never return.
    EXPECT_TRUE(mWidth->SetValue(1024).IsOK());
    EXPECT_TRUE(lInnerWrite.IsOK());
    EXPECT_TRUE(lInnerCommand.IsOK());
    EXPECT_EQ(lHeight->ToString(), "600");
}

// Once UnregisterEventSink returns, the sink may be destroyed: a call in
// progress on another thread has ended by then.
TEST_F(GenParameterTest, UnregisterWaitsForACallOnAnotherThread)
{
    struct BlockingSink : LxGenEventSink
    {
        // Holds the writing thread inside the notification until the test sets mRelease. The wait
        // gives up the mutex meanwhile, so the test can get at the flags. The event is recorded
        // before the call returns, hence before a waiting unregistration can finish.
        void OnParameterChanged(LxGenParameter*) override
        {
            std::unique_lock<std::mutex> lLock(mMutex);
            mEntered = true;
            mChanged.notify_all();
            mChanged.wait(lLock, [&] { return mRelease; });
            mEvents.push_back("call ended");
        }
        std::mutex mMutex;
        std::condition_variable mChanged;
        bool mEntered = false;
        bool mRelease = false;
        std::vector<std::string> mEvents;
    } lSink;
    EXPECT_TRUE(mWidth->RegisterEventSink(&lSink).IsOK());
    std::thread lWriter([&] { EXPECT_TRUE(mWidth->SetValue(32).IsOK()); });
    {
        std::unique_lock<std::mutex> lLock(lSink.mMutex);
        // The call must be in progress before the leaver starts. Otherwise unregistering could win
        // the race, and there would be no call to wait for.
        lSink.mChanged.wait(lLock, [&] { return lSink.mEntered; });
    }
    std::thread lLeaver([&] {
        EXPECT_TRUE(mWidth->UnregisterEventSink(&lSink).IsOK());
        std::lock_guard<std::mutex> lLock(lSink.mMutex);
        lSink.mEvents.push_back("unregistered");
    });
    // Whatever the pause, a correct unregistration cannot come first; one
    // that does not wait would come first almost at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lLock(lSink.mMutex);
        lSink.mRelease = true;
    }
    lSink.mChanged.notify_all();
    lWriter.join();
    lLeaver.join();
    EXPECT_EQ(lSink.mEvents, (std::vector<std::string>{"call ended", "unregistered"}));
}

TEST_F(GenParameterTest, ConcurrentReadersAndWritersStayConsistent)
{
    std::atomic<bool> lStop{false};
    std::atomic<int> lBadReads{0};
    std::thread lReader([&] {
        while (!lStop)
        {
            int64_t lValue = 0;
            // Reads must succeed whether or not Width is locked, since the lock stops only writes.
            // The values written are multiples of 16, so a remainder would mean a value nobody
            // stored.
            if (mWidth->GetValue(lValue).IsFailure() || lValue % 16 != 0)
            {
                ++lBadReads;
            }
        }
    });
    std::thread lLocker([&] {
        for (int i = 0; i < 2000; ++i)
        {
            mLocked->Update(i % 2);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        // Widths go 16, 32, up to 4096 and start again, all valid, so a refusal can come only from
        // the locker having the lock at 1.
        const LxResult lResult = mWidth->SetValue(16 * (1 + i % 256));
        EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::ACCESS_DENIED);
    }
    lLocker.join();
    lStop = true;
    lReader.join();
    EXPECT_EQ(lBadReads, 0);
}

// Follows one stack: Gain 5 to 7, source 1 to 2, source 2 to 0. On destruction these are undone
// from the last, giving source 2, source 1, Gain 5. Gain can be written again only once the source
// is back at 1.
TEST(GenStateStackTest, PutsValuesBackInReverseOrder)
{
    LxGenParameterArray lArray;
    LxGenEnum* lSource = lArray.AddEnum("SourceSelector", "Root\\SourceControl");
    lSource->AddEntry("Source0", 0);
    lSource->AddEntry("Source1", 1);
    lSource->AddEntry("Source2", 2);
    LxGenInteger* lGain = lArray.AddInteger("Gain", "Root", 5, 0, 10);
    LxGenInteger* lLock = lArray.AddInteger("TLParamsLocked", "Root", 0, 0, 1);
    lLock->SetAccess(LxGenAccessReadOnly);
    // Gain is writable only while Source1 is selected, so putting Source0
    // back before Gain would make the Gain restore fail: order matters.
    EXPECT_TRUE(lGain->SetWritableWhile(lSource, 1).IsOK());
    lSource->Update(1);

    RecordingSink lSink;
    EXPECT_TRUE(lSource->RegisterEventSink(&lSink).IsOK());
    EXPECT_TRUE(lGain->RegisterEventSink(&lSink).IsOK());
    {
        LxGenStateStack lStack(&lArray);
        EXPECT_TRUE(lStack.SetIntegerValue("Gain", 7).IsOK());
        EXPECT_TRUE(lStack.SetEnumValue("SourceSelector", 2).IsOK());
        EXPECT_TRUE(lStack.SetEnumValue("SourceSelector", "Source0").IsOK());
        EXPECT_EQ(lStack.SetIntegerValue("Gain", 8).GetCode(), LxResult::ACCESS_DENIED);
        EXPECT_EQ(lStack.SetIntegerValue("TLParamsLocked", 1).GetCode(), LxResult::ACCESS_DENIED);
        EXPECT_EQ(lStack.SetEnumValue("Missing", 1).GetCode(), LxResult::NOT_FOUND);
        // Cleared as the last step before the stack goes away, so that only the notifications of
        // the restore are compared. Gain is told on 0 to 2 as well, though it is not writable in
        // either state.
        lSink.mNames.clear();
    }
    int64_t lValue = 0;
    EXPECT_TRUE(lSource->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 1);
    EXPECT_TRUE(lGain->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 5);
    // Source back to 2, then to 1 (each telling Gain as well), then Gain.
    EXPECT_EQ(lSink.mNames, (std::vector<std::string>{"SourceSelector", "Gain", "SourceSelector", "Gain", "Gain"}));
    EXPECT_TRUE(lSource->UnregisterEventSink(&lSink).IsOK());
    EXPECT_TRUE(lGain->UnregisterEventSink(&lSink).IsOK());

    LxGenStateStack lEmpty(nullptr);
    EXPECT_EQ(lEmpty.SetBooleanValue("X", true).GetCode(), LxResult::INVALID_PARAMETER);
}

} // namespace
