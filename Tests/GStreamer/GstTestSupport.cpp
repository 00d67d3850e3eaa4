#include "GstTestSupport.h"

#include "LxSrc.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// LeakSanitizer, for these programs alone: GLib grows its quark table by
// leaving the old block behind on purpose (readers take it without a lock),
// and GStreamer makes enough quarks to grow it, so every program that starts
// GStreamer "leaks" one block from inside GLib. GLib's allocations are not
// watched here; that every buffer and session of ours comes back is what the
// tests check themselves (the buffers downstream, the session's end).
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n";
}

namespace LxGstTest
{

namespace
{

// The appsink hands a buffer from the streaming thread to the test's thread
// under GLib's lock, which ThreadSanitizer cannot see: these two say so, so
// that the test reading a frame is not taken for a race with the camera
// that wrote it.
void HandedOver(GstBuffer* aBuffer)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(aBuffer);
#else
    (void)aBuffer;
#endif
}

void TakenOver(GstBuffer* aBuffer)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(aBuffer);
#else
    (void)aBuffer;
#endif
}

GstPadProbeReturn OnSinkBuffer(GstPad*, GstPadProbeInfo* aInfo, gpointer)
{
    HandedOver(GST_PAD_PROBE_INFO_BUFFER(aInfo));
    return GST_PAD_PROBE_OK;
}

} // namespace

int RunTests(int aArgc, char** aArgv)
{
    testing::InitGoogleMock(&aArgc, aArgv);
    gst_init(&aArgc, &aArgv);
    if (!LxGstLib::RegisterStatic())
    {
        std::fprintf(stderr, "lxsrc could not be registered\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

TestPipeline::TestPipeline(const std::string& aDescription)
{
    GError* lError = nullptr;
    mPipeline = gst_parse_launch(aDescription.c_str(), &lError);
    if (lError != nullptr)
    {
        mParseError = lError->message;
        g_error_free(lError);
        if (mPipeline != nullptr)
        {
            gst_object_unref(mPipeline);
            mPipeline = nullptr;
        }
        ADD_FAILURE() << "cannot build '" << aDescription << "': " << mParseError;
        return;
    }
    GstBus* lBus = gst_element_get_bus(mPipeline);
    gst_bus_set_sync_handler(lBus, &TestPipeline::OnMessage, this, nullptr);
    gst_object_unref(lBus);
    if (GstElement* lSink = Element("sink"))
    {
        GstPad* lPad = gst_element_get_static_pad(lSink, "sink");
        gst_pad_add_probe(lPad, GST_PAD_PROBE_TYPE_BUFFER, &OnSinkBuffer, nullptr, nullptr);
        gst_object_unref(lPad);
    }
}

TestPipeline::~TestPipeline()
{
    if (mPipeline != nullptr)
    {
        gst_element_set_state(mPipeline, GST_STATE_NULL);
        GstBus* lBus = gst_element_get_bus(mPipeline);
        gst_bus_set_sync_handler(lBus, nullptr, nullptr, nullptr);
        gst_object_unref(lBus);
        gst_object_unref(mPipeline);
    }
}

GstElement* TestPipeline::Element(const char* aName) const
{
    GstElement* lElement = gst_bin_get_by_name(GST_BIN(mPipeline), aName);
    if (lElement != nullptr)
    {
        gst_object_unref(lElement); // the pipeline keeps it
    }
    return lElement;
}

bool TestPipeline::SetState(GstState aState, bool aWait)
{
    if (gst_element_set_state(mPipeline, aState) == GST_STATE_CHANGE_FAILURE)
    {
        return false;
    }
    if (!aWait)
    {
        return true;
    }
    // Generous: a loaded machine under a sanitizer.
    return gst_element_get_state(mPipeline, nullptr, nullptr, 60 * GST_SECOND) != GST_STATE_CHANGE_FAILURE;
}

GstSample* TestPipeline::Pull(std::chrono::milliseconds aTimeout)
{
    GstElement* lSink = Element("sink");
    if (lSink == nullptr)
    {
        ADD_FAILURE() << "the pipeline has no element 'sink'";
        return nullptr;
    }
    GstSample* lSample =
        gst_app_sink_try_pull_sample(GST_APP_SINK(lSink), static_cast<GstClockTime>(aTimeout.count()) * GST_MSECOND);
    if (lSample != nullptr)
    {
        TakenOver(gst_sample_get_buffer(lSample));
    }
    return lSample;
}

bool TestPipeline::WaitFor(GstMessageType aType, std::chrono::milliseconds aTimeout)
{
    const auto lDeadline = std::chrono::steady_clock::now() + aTimeout;
    while (Messages(aType).empty())
    {
        if (std::chrono::steady_clock::now() >= lDeadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<BusMessage> TestPipeline::Messages(GstMessageType aType) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    std::vector<BusMessage> lMessages;
    for (const BusMessage& lMessage : mMessages)
    {
        if (lMessage.mType == aType)
        {
            lMessages.push_back(lMessage);
        }
    }
    return lMessages;
}

std::string TestPipeline::ErrorText() const
{
    std::string lText;
    for (const BusMessage& lMessage : Messages(GST_MESSAGE_ERROR))
    {
        lText += lMessage.mSource + ": " + lMessage.mText + " (" + lMessage.mDebug + ")\n";
    }
    return lText;
}

GstBusSyncReply TestPipeline::OnMessage(GstBus*, GstMessage* aMessage, gpointer aSelf)
{
    auto* lSelf = static_cast<TestPipeline*>(aSelf);
    BusMessage lMessage;
    lMessage.mType = GST_MESSAGE_TYPE(aMessage);
    lMessage.mSource = GST_MESSAGE_SRC_NAME(aMessage) != nullptr ? GST_MESSAGE_SRC_NAME(aMessage) : "";
    GError* lError = nullptr;
    gchar* lDebug = nullptr;
    if (lMessage.mType == GST_MESSAGE_ERROR)
    {
        gst_message_parse_error(aMessage, &lError, &lDebug);
    }
    else if (lMessage.mType == GST_MESSAGE_WARNING)
    {
        gst_message_parse_warning(aMessage, &lError, &lDebug);
    }
    else if (lMessage.mType == GST_MESSAGE_QOS)
    {
        GstFormat lFormat;
        gst_message_parse_qos_stats(aMessage, &lFormat, &lMessage.mProcessed, &lMessage.mDropped);
    }
    if (lError != nullptr)
    {
        lMessage.mText = lError->message;
        g_error_free(lError);
    }
    if (lDebug != nullptr)
    {
        lMessage.mDebug = lDebug;
        g_free(lDebug);
    }
    {
        std::lock_guard<std::mutex> lLock(lSelf->mMutex);
        lSelf->mMessages.push_back(std::move(lMessage));
    }
    gst_message_unref(aMessage);
    return GST_BUS_DROP;
}

GstStructure* ReadStats(GstElement* aSource)
{
    GstStructure* lStats = nullptr;
    g_object_get(aSource, "stats", &lStats, nullptr);
    return lStats;
}

} // namespace LxGstTest
