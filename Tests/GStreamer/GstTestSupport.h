#pragma once

// What the lxsrc tests share: a main that starts GStreamer with lxsrc
// registered in the process, and a pipeline under test whose bus messages
// are kept for the test to look at.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace LxGstTest
{

// Starts GStreamer, registers lxsrc and runs the tests.
int RunTests(int aArgc, char** aArgv);

// One message of a pipeline's bus, as a test reads it.
struct BusMessage
{
    GstMessageType mType;
    std::string mSource; // the posting object's name
    std::string mText;   // the error's or warning's message, empty otherwise
    std::string mDebug;  // its debug text
    guint64 mProcessed = 0; // a QoS message's counts
    guint64 mDropped = 0;
};

// A pipeline from a gst-launch-1.0 description. Its appsink, if it has one,
// is named "sink". The destructor sets it to NULL.
class TestPipeline
{
public:
    explicit TestPipeline(const std::string& aDescription);
    ~TestPipeline();
    TestPipeline(const TestPipeline&) = delete;
    TestPipeline& operator=(const TestPipeline&) = delete;

    bool IsValid() const { return mPipeline != nullptr; }
    GstElement* Get() const { return mPipeline; }
    // The element of that name (owned by the pipeline), null when absent.
    GstElement* Element(const char* aName) const;

    // Sets the state and, with aWait, waits for it: false when the change
    // failed. A live pipeline whose source has no data yet (a receiver)
    // reaches PLAYING only with its first buffer: it is not waited for.
    bool SetState(GstState aState, bool aWait = true);
    // The next sample of the appsink "sink", null after the time-out or at EOS.
    GstSample* Pull(std::chrono::milliseconds aTimeout = std::chrono::seconds(30));
    // Waits until the bus has carried a message of aType (true), or the time-out.
    bool WaitFor(GstMessageType aType, std::chrono::milliseconds aTimeout = std::chrono::seconds(60));
    // The messages so far, of one type.
    std::vector<BusMessage> Messages(GstMessageType aType) const;
    // The texts of the errors so far, one a line.
    std::string ErrorText() const;

private:
    static GstBusSyncReply OnMessage(GstBus* aBus, GstMessage* aMessage, gpointer aSelf);

    GstElement* mPipeline = nullptr;
    std::string mParseError;
    mutable std::mutex mMutex; // guards mMessages
    std::vector<BusMessage> mMessages;
};

// The structure of lxsrc's "stats" property (caller frees).
GstStructure* ReadStats(GstElement* aSource);

} // namespace LxGstTest
