/*
 * Implements the lxsrc element, a live GStreamer push source that hands camera frames downstream.
 * Properties collect in SourceState; Start opens a Session from a copy of them, SetCaps configures
 * it and starts the acquisition, Create then fetches one frame a call, and Stop closes the
 * session. The application, the state changes and the streaming thread meet in SourceState, so the
 * session pointer is copied under its mutex and used after the mutex is released. RegisterElements
 * has to run before an element is made, because it registers the frame meta that Create attaches.
 */
#include "LxSrc.h"

#include "Session.h"

#include <LxSdk/LxBlockID.h>
#include <QxUtils/QxThread.h>

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The element's GObject side: properties, caps, the push loop. What touches
// the camera lives in Session.

namespace
{

using LxGstLib::Session;
using LxGstLib::SourceSettings;

GST_DEBUG_CATEGORY_STATIC(gLxSrcDebug);
#define GST_CAT_DEFAULT gLxSrcDebug

// How long one wait for a buffer lasts before the element looks whether the
// camera still answers (and whether it is asked to stop).
constexpr uint32_t kRetrieveTimeoutMs = 200;

// The meta every buffer carries: the block ID and the device's timestamp;
// its info is looked up once, when the plugin registers it.
constexpr const char* kFrameMetaName = "LxFrameMeta";
// Written once by RegisterElements before the element type is registered, and read without a lock
// by the streaming threads afterwards.
const GstMetaInfo* gFrameMetaInfo = nullptr;

// The IDs start at 1 because GObject reserves property ID 0.
enum Property
{
    kPropertyDevice = 1,
    kPropertyFeatures,
    kPropertyBufferCount,
    kPropertyPattern,
    kPropertyFrameRate,
    kPropertyFaultMissingPackets,
    kPropertyFaultSkippedBlockID,
    kPropertyFaultDeviceDrop,
    kPropertyFaultResend,
    kPropertyKeepFailed,
    kPropertyStats,
};

// What the element keeps beside its GObject parts.
struct SourceState
{
    // Guards mSettings and mKeepFailed (the properties), and mSession the pointer.
    std::mutex mMutex;
    // Start works on a copy, so a value set while the element runs takes effect at the next start.
    SourceSettings mSettings;
    // Kept apart from the settings because it may change while playing: Create reads it anew at
    // each call.
    bool mKeepFailed = false;
    // Null until Start succeeds and again once Stop has begun. Whoever uses it takes a copy of its
    // own, which keeps the session alive through the call.
    std::shared_ptr<Session> mSession;

    // Set by unlock, cleared by unlock_stop: the push loop returns FLUSHING.
    std::atomic<bool> mFlushing{false};

    // The streaming thread's own (reset by start).
    uint64_t mLastBlockID = 0;
    // Counts the buffers retrieved, the dropped ones included, so mDropped is a part of this
    // number and not an addition to it.
    uint64_t mProcessed = 0;
    uint64_t mDropped = 0;
    // Limits the warning about exhausted buffers to one for each spell of waiting; Create clears
    // it as soon as a buffer is free again.
    bool mWaitWarned = false;
    // Downstream reads GstVideoMeta (the allocation query said so).
    std::atomic<bool> mVideoMeta{true};
};

} // namespace

// GObject allocates this structure as plain memory and treats a pointer to it as a pointer to its
// parent, so mParent has to stay the first member.
struct GstLxSrc
{
    GstPushSrc mParent;
    // Held by pointer because GObject runs no C++ constructors or destructors on the instance:
    // gst_lx_src_init creates the state and Finalize deletes it.
    SourceState* mState;
};

struct GstLxSrcClass
{
    GstPushSrcClass mParentClass;
};

GType gst_lx_src_get_type();
// The macro defines gst_lx_src_get_type and gst_lx_src_parent_class, and expects static functions
// named gst_lx_src_init and gst_lx_src_class_init. Those two therefore keep their C names and stay
// outside the unnamed namespace.
G_DEFINE_TYPE(GstLxSrc, gst_lx_src, GST_TYPE_PUSH_SRC)

namespace
{

// The cast is unchecked; it holds for the callbacks here because GStreamer calls them with
// instances of this type.
GstLxSrc* Cast(gpointer aObject)
{
    return reinterpret_cast<GstLxSrc*>(aObject);
}

// Copies the pointer under the mutex and lets go of the mutex at once. The copy keeps the session
// alive even if Stop takes the element's own meanwhile, and a long wait in the session does not
// block the properties or Unlock.
std::shared_ptr<Session> CurrentSession(GstLxSrc* aSource)
{
    std::lock_guard<std::mutex> lLock(aSource->mState->mMutex);
    return aSource->mState->mSession;
}

void Finalize(GObject* aObject)
{
    // The state goes before the parent's finalize, which must still be called to release what the
    // base classes hold.
    delete Cast(aObject)->mState;
    G_OBJECT_CLASS(gst_lx_src_parent_class)->finalize(aObject);
}

// Only stores the value: the camera sees it when Start next opens a session. The numeric ranges
// are those of the parameter specs in gst_lx_src_class_init, which GObject applies before it calls
// here.
void SetProperty(GObject* aObject, guint aId, const GValue* aValue, GParamSpec* aSpec)
{
    SourceState& lState = *Cast(aObject)->mState;
    std::lock_guard<std::mutex> lLock(lState.mMutex);
    SourceSettings& lSettings = lState.mSettings;
    // A string property may be set to null, from which a std::string must not be built, so null is
    // stored as empty text.
    auto lText = [aValue] {
        const gchar* lValue = g_value_get_string(aValue);
        return std::string(lValue != nullptr ? lValue : "");
    };
    switch (aId)
    {
    case kPropertyDevice:
        lSettings.mDevice = lText();
        break;
    case kPropertyFeatures:
        lSettings.mFeatures = lText();
        break;
    case kPropertyBufferCount:
        lSettings.mBufferCount = g_value_get_uint(aValue);
        break;
    case kPropertyPattern:
        lSettings.mPattern = lText();
        break;
    case kPropertyFrameRate:
        lSettings.mFrameRate = g_value_get_double(aValue);
        break;
    case kPropertyFaultMissingPackets:
        lSettings.mFaultMissingPackets = g_value_get_uint(aValue);
        break;
    case kPropertyFaultSkippedBlockID:
        lSettings.mFaultSkippedBlockID = g_value_get_uint(aValue);
        break;
    case kPropertyFaultDeviceDrop:
        lSettings.mFaultDeviceDrop = g_value_get_uint(aValue);
        break;
    case kPropertyFaultResend:
        lSettings.mFaultResend = g_value_get_uint(aValue);
        break;
    case kPropertyKeepFailed:
        lState.mKeepFailed = g_value_get_boolean(aValue);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(aObject, aId, aSpec);
        break;
    }
}

void GetProperty(GObject* aObject, guint aId, GValue* aValue, GParamSpec* aSpec)
{
    SourceState& lState = *Cast(aObject)->mState;
    // A unique_lock rather than a lock_guard, since the statistics case has to release the mutex
    // early.
    std::unique_lock<std::mutex> lLock(lState.mMutex);
    const SourceSettings& lSettings = lState.mSettings;
    switch (aId)
    {
    case kPropertyDevice:
        g_value_set_string(aValue, lSettings.mDevice.c_str());
        break;
    case kPropertyFeatures:
        g_value_set_string(aValue, lSettings.mFeatures.c_str());
        break;
    case kPropertyBufferCount:
        g_value_set_uint(aValue, lSettings.mBufferCount);
        break;
    case kPropertyPattern:
        g_value_set_string(aValue, lSettings.mPattern.c_str());
        break;
    case kPropertyFrameRate:
        g_value_set_double(aValue, lSettings.mFrameRate);
        break;
    case kPropertyFaultMissingPackets:
        g_value_set_uint(aValue, lSettings.mFaultMissingPackets);
        break;
    case kPropertyFaultSkippedBlockID:
        g_value_set_uint(aValue, lSettings.mFaultSkippedBlockID);
        break;
    case kPropertyFaultDeviceDrop:
        g_value_set_uint(aValue, lSettings.mFaultDeviceDrop);
        break;
    case kPropertyFaultResend:
        g_value_set_uint(aValue, lSettings.mFaultResend);
        break;
    case kPropertyKeepFailed:
        g_value_set_boolean(aValue, lState.mKeepFailed);
        break;
    case kPropertyStats: {
        const std::shared_ptr<Session> lSession = lState.mSession;
        // The local pointer keeps the session alive, so the mutex can be released before the
        // statistics are gathered, and Stop, Unlock and the streaming thread need not wait for
        // them.
        lLock.unlock();
        // The value takes over the structure without copying it. A stopped element yields an empty
        // structure rather than null, so a reader can look for fields without a check.
        g_value_take_boxed(aValue, lSession ? lSession->GetStats() : gst_structure_new_empty("lxsrc-stats"));
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(aObject, aId, aSpec);
        break;
    }
}

// Opens the camera but starts no acquisition: that waits for SetCaps, when the format is known. On
// failure it posts an element error and returns FALSE, and mSession is left as it was.
gboolean Start(GstBaseSrc* aBase)
{
    GstLxSrc* lSource = Cast(aBase);
    SourceState& lState = *lSource->mState;
    SourceSettings lSettings;
    {
        // Copying the settings lets the camera be opened, which can take a while, without holding
        // the mutex against property calls.
        std::lock_guard<std::mutex> lLock(lState.mMutex);
        lSettings = lState.mSettings;
    }
    std::string lError;
    bool lUnknown = false;
    std::shared_ptr<Session> lSession = Session::Open(lSettings, lError, lUnknown);
    if (!lSession)
    {
        // The session says whether the device was not found or something about it was refused, so
        // that an application can tell the two apart by the error code.
        if (lUnknown)
        {
            GST_ELEMENT_ERROR(lSource, RESOURCE, NOT_FOUND, ("%s", lError.c_str()), (nullptr));
        }
        else
        {
            GST_ELEMENT_ERROR(lSource, RESOURCE, SETTINGS, ("%s", lError.c_str()), (nullptr));
        }
        return FALSE;
    }
    // No lock is needed for these, since the base class starts its streaming task after this
    // method returns. A last block ID of 0 stands for no earlier frame, so the first one is not
    // taken for a gap.
    lState.mLastBlockID = 0;
    lState.mProcessed = 0;
    lState.mDropped = 0;
    lState.mWaitWarned = false;
    std::lock_guard<std::mutex> lLock(lState.mMutex);
    lState.mSession = std::move(lSession);
    return TRUE;
}

gboolean Stop(GstBaseSrc* aBase)
{
    SourceState& lState = *Cast(aBase)->mState;
    std::shared_ptr<Session> lSession;
    {
        // Moving the pointer out makes CurrentSession return null from here on, while Close runs
        // without the mutex. A Create that already holds a copy can still finish its call.
        std::lock_guard<std::mutex> lLock(lState.mMutex);
        lSession = std::move(lState.mSession);
    }
    if (lSession)
    {
        // Buffers downstream still holds keep the session until they are
        // freed; the camera is given up now.
        lSession->Close();
    }
    return TRUE;
}

// Before Start there is no camera to ask, so the answer is the whole of what the element can
// produce. Either way the caller receives a reference of its own.
GstCaps* GetCaps(GstBaseSrc* aBase, GstCaps* aFilter)
{
    const std::shared_ptr<Session> lSession = CurrentSession(Cast(aBase));
    GstCaps* lCaps =
        lSession ? lSession->GetCaps() : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(aBase));
    if (aFilter != nullptr)
    {
        // With the FIRST mode the result follows the filter's order, so downstream's preference
        // decides where several formats fit.
        GstCaps* lFiltered = gst_caps_intersect_full(aFilter, lCaps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(lCaps);
        lCaps = lFiltered;
    }
    return lCaps;
}

// Takes ownership of the caps and returns them fixed. After the truncation just the first, most
// preferred structure is left; the session settles its fields, and the base class fixes whatever
// ranges remain.
GstCaps* Fixate(GstBaseSrc* aBase, GstCaps* aCaps)
{
    const std::shared_ptr<Session> lSession = CurrentSession(Cast(aBase));
    // Caps may be shared with other holders, and their fields may be changed only in a writable
    // copy.
    aCaps = gst_caps_make_writable(aCaps);
    aCaps = gst_caps_truncate(aCaps);
    if (lSession)
    {
        lSession->Fixate(aCaps);
    }
    return GST_BASE_SRC_CLASS(gst_lx_src_parent_class)->fixate(aBase, aCaps);
}

// Runs once the caps are negotiated and before frames are made with them. This is where the
// acquisition starts, so an element without a session refuses the caps.
gboolean SetCaps(GstBaseSrc* aBase, GstCaps* aCaps)
{
    GstLxSrc* lSource = Cast(aBase);
    const std::shared_ptr<Session> lSession = CurrentSession(lSource);
    if (!lSession)
    {
        return FALSE;
    }
    std::string lError;
    // The order counts: the format is configured first, and if that fails the acquisition is not
    // started. Either step leaves its reason in lError for the one message below.
    if (!lSession->Configure(gst_caps_get_structure(aCaps, 0), lError) || !lSession->StartAcquisition(lError))
    {
        GST_ELEMENT_ERROR(lSource, RESOURCE, SETTINGS, ("%s", lError.c_str()), ("caps %" GST_PTR_FORMAT, aCaps));
        return FALSE;
    }
    return TRUE;
}

gboolean DecideAllocation(GstBaseSrc* aBase, GstQuery* aQuery)
{
    // Create passes the opposite of this flag to Lend, so that the session knows when downstream
    // cannot be told about strides and offsets through GstVideoMeta. It is set at negotiation,
    // ahead of the frames it applies to.
    Cast(aBase)->mState->mVideoMeta.store(gst_query_find_allocation_meta(aQuery, GST_VIDEO_META_API_TYPE, nullptr));
    return GST_BASE_SRC_CLASS(gst_lx_src_parent_class)->decide_allocation(aBase, aQuery);
}

// Answers latency queries itself and leaves other types to the base class. Without a running
// acquisition the frame period is not settled, so the query fails instead of giving a figure that
// would soon be wrong.
gboolean Query(GstBaseSrc* aBase, GstQuery* aQuery)
{
    if (GST_QUERY_TYPE(aQuery) == GST_QUERY_LATENCY)
    {
        const std::shared_ptr<Session> lSession = CurrentSession(Cast(aBase));
        if (!lSession || !lSession->IsAcquiring())
        {
            return FALSE;
        }
        // A frame is complete one period after it began; the pipeline's
        // buffers let downstream fall behind by as many periods.
        const GstClockTime lPeriod = lSession->GetFramePeriod();
        // At 25 frames per second a period is 40 ms, so with 16 buffers the element reports 40 ms
        // at least and 640 ms at most.
        gst_query_set_latency(aQuery, TRUE, lPeriod, lPeriod * lSession->GetBufferCount());
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_lx_src_parent_class)->query(aBase, aQuery);
}

gboolean Unlock(GstBaseSrc* aBase)
{
    SourceState& lState = *Cast(aBase)->mState;
    // The flag is set before the session is interrupted. The other way round, Create could return
    // from the interrupted wait, find no flush and start to wait again.
    lState.mFlushing.store(true);
    if (const std::shared_ptr<Session> lSession = CurrentSession(Cast(aBase)))
    {
        lSession->Interrupt();
    }
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* aBase)
{
    SourceState& lState = *Cast(aBase)->mState;
    // The flag is cleared before the session resumes, so a Create that follows does not return
    // FLUSHING because of the flush that has ended.
    lState.mFlushing.store(false);
    if (const std::shared_ptr<Session> lSession = CurrentSession(Cast(aBase)))
    {
        lSession->Resume();
    }
    return TRUE;
}

// The buffer's presentation time: its reception time, mapped from the
// library's tick onto the pipeline's clock by its age.
void Stamp(GstLxSrc* aSource, GstBuffer* aGstBuffer, const LxBuffer& aBuffer, GstClockTime aPeriod)
{
    // A period of 0 means the rate is unknown, which GStreamer expresses as NONE; a duration of 0
    // would claim that the frame takes no time.
    GST_BUFFER_DURATION(aGstBuffer) = aPeriod != 0 ? aPeriod : GST_CLOCK_TIME_NONE;
    if (gst_base_src_get_do_timestamp(GST_BASE_SRC(aSource)))
    {
        return; // the base class stamps it with the running time at push
    }
    // Returns a reference, given back below, or null while the element has no clock; the buffer
    // then goes out without a timestamp.
    GstClock* lClock = gst_element_get_clock(GST_ELEMENT(aSource));
    if (lClock == nullptr)
    {
        return;
    }
    // This clock and the tick below are read close together, because the age is measured on one
    // and subtracted on the other: time passing between the two readings moves the timestamp by as
    // much.
    const GstClockTime lNow = gst_clock_get_time(lClock);
    gst_object_unref(lClock);
    const GstClockTime lBase = gst_element_get_base_time(GST_ELEMENT(aSource));
    // The tick counts milliseconds and reception times are compared in microseconds. A tick of
    // 5000 becomes 5000000 us, so a frame received at 4988000 us is 12 ms old, and at a running
    // time of 2 s it is stamped 1.988 s.
    const int64_t lTickUs = QxUtilsLib::Thread::GetTickCount() * 1000;
    const uint64_t lReception = aBuffer.GetReceptionTime();
    // A camera that stamps ahead of the tick (the virtual camera delivering
    // as fast as buffers are queued) is taken as received now.
    const GstClockTime lAge = lReception != 0 && static_cast<int64_t>(lReception) < lTickUs
                                  ? static_cast<GstClockTime>(lTickUs - static_cast<int64_t>(lReception)) * GST_USECOND
                                  : 0;
    // GstClockTime is unsigned, so both subtractions are guarded: a clock still short of the base
    // time, or a frame older than the running time, gives 0 instead of wrapping to a huge value.
    const GstClockTime lRunning = lNow > lBase ? lNow - lBase : 0;
    GST_BUFFER_PTS(aGstBuffer) = lRunning > lAge ? lRunning - lAge : 0;
}

void AttachFrameMeta(GstBuffer* aGstBuffer, const LxBuffer& aBuffer)
{
    // The field names as quarks once: a name lookup a frame is what costs here.
    static const GQuark kBlockID = g_quark_from_static_string("block-id");
    static const GQuark kTimestamp = g_quark_from_static_string("timestamp");
    static const GQuark kReceptionTime = g_quark_from_static_string("reception-time");
    // Adding the meta can fail; the frame then goes on without it, as its image does not depend on
    // it.
    auto* lMeta = reinterpret_cast<GstCustomMeta*>(gst_buffer_add_meta(aGstBuffer, gFrameMetaInfo, nullptr));
    if (lMeta == nullptr)
    {
        return;
    }
    // The arguments are variadic, so the casts are required: each value must have exactly the
    // width that G_TYPE_UINT64 makes the callee read. The null ends the list.
    gst_structure_id_set(gst_custom_meta_get_structure(lMeta), kBlockID, G_TYPE_UINT64,
                         static_cast<guint64>(aBuffer.GetBlockID()), kTimestamp, G_TYPE_UINT64,
                         static_cast<guint64>(aBuffer.GetTimestamp()), kReceptionTime, G_TYPE_UINT64,
                         static_cast<guint64>(aBuffer.GetReceptionTime()), nullptr);
}

// Tells the application that a failed buffer was dropped.
void PostDropped(GstLxSrc* aSource, const LxBuffer& aBuffer, GstClockTime aPeriod)
{
    SourceState& lState = *aSource->mState;
    // Stays NONE when the element has no clock, which the QoS message accepts as unknown.
    GstClockTime lRunning = GST_CLOCK_TIME_NONE;
    if (GstClock* lClock = gst_element_get_clock(GST_ELEMENT(aSource)))
    {
        lRunning = gst_clock_get_time(lClock) - gst_element_get_base_time(GST_ELEMENT(aSource));
        gst_object_unref(lClock);
    }
    // TRUE marks the source as live. The stream time is not known here, and the running time of
    // the drop also serves as the timestamp, since a dropped frame never gets one from Stamp.
    GstMessage* lMessage = gst_message_new_qos(GST_OBJECT(aSource), TRUE, lRunning, GST_CLOCK_TIME_NONE, lRunning,
                                               aPeriod != 0 ? aPeriod : GST_CLOCK_TIME_NONE);
    // Callers raise both counters before they call, so the totals already include this buffer.
    gst_message_set_qos_stats(lMessage, GST_FORMAT_BUFFERS, lState.mProcessed, lState.mDropped);
    GST_INFO_OBJECT(aSource, "dropped block %" G_GUINT64_FORMAT " (%s)", static_cast<guint64>(aBuffer.GetBlockID()),
                    aBuffer.GetOperationResult().GetCodeString().GetAscii());
    gst_element_post_message(GST_ELEMENT(aSource), lMessage);
}

// Loops until it has a frame to hand out, a flush begins or the stream fails. Each buffer
// retrieved is either lent downstream or released to the session; a path that did neither would
// take it from the camera's pipeline for good. The session copy taken here serves the whole call,
// even if Stop runs meanwhile.
GstFlowReturn Create(GstPushSrc* aPush, GstBuffer** aOut)
{
    GstLxSrc* lSource = Cast(aPush);
    SourceState& lState = *lSource->mState;
    const std::shared_ptr<Session> lSession = CurrentSession(lSource);
    if (!lSession)
    {
        return GST_FLOW_FLUSHING;
    }
    bool lKeepFailed = false;
    {
        // Read once a call: a change made while this call waits applies from the next frame on.
        std::lock_guard<std::mutex> lLock(lState.mMutex);
        lKeepFailed = lState.mKeepFailed;
    }
    const GstClockTime lPeriod = lSession->GetFramePeriod();
    for (;;)
    {
        // Tested at each turn, so even a wait that the interrupt does not cut short delays a flush
        // by one timeout at most.
        if (lState.mFlushing.load())
        {
            return GST_FLOW_FLUSHING;
        }
        // Checked before Retrieve, as with all buffers lent no frame can arrive, and the wait
        // should be for downstream instead of the camera.
        if (lSession->GetLentCount() >= lSession->GetBufferCount())
        {
            // Downstream holds every buffer: the camera has nowhere to put
            // its frames until one comes back.
            if (!lState.mWaitWarned)
            {
                lState.mWaitWarned = true;
                GST_ELEMENT_WARNING(lSource, RESOURCE, BUSY,
                                    ("downstream holds all %u buffers of the camera '%s'; waiting for one to come back "
                                     "(raise buffer-count, or copy the frames before a queue that keeps many)",
                                     lSession->GetBufferCount(), lSession->GetDeviceID().c_str()),
                                    (nullptr));
            }
            (void)lSession->WaitForFreeBuffer(kRetrieveTimeoutMs);
            // The wait may have ended by a returned buffer, the timeout or an interrupt; starting
            // over tests for all three without telling them apart.
            continue;
        }
        lState.mWaitWarned = false;
        LxBuffer* lBuffer = nullptr;
        LxResult lOperation;
        // Two results come back: lResult says whether a buffer was delivered at all, lOperation
        // whether the frame in it arrived intact. lBuffer is used only when the first is OK.
        const LxResult lResult = lSession->Retrieve(lBuffer, lOperation, kRetrieveTimeoutMs);
        if (!lResult.IsOK())
        {
            // The order of these tests matters. An interrupted wait also fails, so a flush is
            // ruled out before anything is reported, and a lost camera may show as a mere timeout,
            // so the connection is checked before timeouts are retried.
            if (lState.mFlushing.load())
            {
                return GST_FLOW_FLUSHING;
            }
            if (!lSession->IsConnected())
            {
                GST_ELEMENT_ERROR(lSource, RESOURCE, READ,
                                  ("the camera '%s' stopped answering", lSession->GetDeviceID().c_str()),
                                  ("its control channel was lost"));
                return GST_FLOW_ERROR;
            }
            if (lResult.GetCode() == LxResult::TIMEOUT || lResult.GetCode() == LxResult::ABORTED)
            {
                // Nothing arrived in time, which is normal for a slow or triggered camera, so the
                // wait goes on.
                continue;
            }
            GST_ELEMENT_ERROR(lSource, RESOURCE, READ,
                              ("the camera '%s' stream failed: %s", lSession->GetDeviceID().c_str(),
                               lResult.GetCodeString().GetAscii()),
                              ("%s", lResult.GetDescription().GetAscii()));
            return GST_FLOW_ERROR;
        }
        ++lState.mProcessed;
        const bool lFailed = !lOperation.IsOK();
        // Dropped here, a failed frame does not become mLastBlockID. If block 8 is dropped after
        // block 7, block 9 is compared with 7, so the loss can show as a discontinuity.
        if (lFailed && !lKeepFailed)
        {
            ++lState.mDropped;
            PostDropped(lSource, *lBuffer, lPeriod);
            // Released after PostDropped, which still reads the block ID and the result from the
            // buffer.
            lSession->Release(lBuffer);
            continue;
        }
        const uint64_t lBlockID = lBuffer->GetBlockID();
        // A last ID of 0 means that no frame came before, so there is nothing to compare with.
        const bool lGap = lState.mLastBlockID != 0 &&
                          !LxFollowsBlockID(lState.mLastBlockID, lBlockID, lBuffer->IsExtendedID());
        lState.mLastBlockID = lBlockID;
        // A successful Lend passes the buffer on to the GstBuffer, so this method must not release
        // it afterwards. On null it is still held here and has to be released.
        GstBuffer* lGstBuffer = lSession->Lend(lBuffer, !lState.mVideoMeta.load());
        if (lGstBuffer == nullptr)
        {
            // A buffer that does not hold the negotiated image: only a failed
            // one, passed on by keep-failed, can be so.
            ++lState.mDropped;
            PostDropped(lSource, *lBuffer, lPeriod);
            lSession->Release(lBuffer);
            continue;
        }
        // The camera buffer can still be read here because its GstBuffer has not been pushed yet;
        // once downstream has it, it may come back and be refilled at any time.
        Stamp(lSource, lGstBuffer, *lBuffer, lPeriod);
        AttachFrameMeta(lGstBuffer, *lBuffer);
        if (lGap)
        {
            // Tells decoders and sinks that frames are missing before this one. A frame can carry
            // this flag and CORRUPTED together.
            GST_BUFFER_FLAG_SET(lGstBuffer, GST_BUFFER_FLAG_DISCONT);
        }
        if (lFailed)
        {
            // Reached by a failed frame only with keep-failed set, so that downstream can tell it
            // from an intact one.
            GST_BUFFER_FLAG_SET(lGstBuffer, GST_BUFFER_FLAG_CORRUPTED);
        }
        *aOut = lGstBuffer;
        return GST_FLOW_OK;
    }
}

} // namespace

// Runs for each new instance, before any property is set, so the state exists when SetProperty
// first needs it.
static void gst_lx_src_init(GstLxSrc* aSource)
{
    aSource->mState = new SourceState;
    // As a live source the element produces no frames while paused, and its latency counts in the
    // pipeline.
    gst_base_src_set_live(GST_BASE_SRC(aSource), TRUE);
    // Segments and timestamps are in time, matching what Stamp writes; the base class would
    // otherwise work in bytes.
    gst_base_src_set_format(GST_BASE_SRC(aSource), GST_FORMAT_TIME);
}

// Runs once for the class: installs the properties, the metadata and the pad template, and hooks
// the functions above into the base classes. None of the properties is a construct property, so
// GObject does not write the defaults given here into SourceState. Those defaults and the initial
// values in SourceSettings have to be kept equal by hand.
static void gst_lx_src_class_init(GstLxSrcClass* aClass)
{
    GObjectClass* lObject = G_OBJECT_CLASS(aClass);
    GstElementClass* lElement = GST_ELEMENT_CLASS(aClass);
    GstBaseSrcClass* lBase = GST_BASE_SRC_CLASS(aClass);
    GstPushSrcClass* lPush = GST_PUSH_SRC_CLASS(aClass);

    lObject->set_property = SetProperty;
    lObject->get_property = GetProperty;
    lObject->finalize = Finalize;

    // The READY flag only documents when a change takes effect; SetProperty accepts one at any
    // time. STATIC_STRINGS makes GObject keep the pointers without copying, so names and texts
    // must be literals or live as long.
    constexpr auto kReady = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        lObject, kPropertyDevice,
        g_param_spec_string("device", "Device",
                            "The camera, as lxview's --device takes it: an ID, serial number, user name or address "
                            "(\"virtual\", \"Aravis-Fake-GV01\", \"192.168.1.10\", \"gev://192.168.1.10\", "
                            "\"u3v://SERIAL\")",
                            "virtual", kReady));
    g_object_class_install_property(
        lObject, kPropertyFeatures,
        g_param_spec_string("features", "Features",
                            "Camera features written in order when the element starts, "
                            "\"Name=Value,Name=Value\" (\"Width=1280,PixelFormat=BayerRG8\"); a refusal is an "
                            "element error with the camera's text. Caps that downstream fixes override PixelFormat, "
                            "Width and Height",
                            "", kReady));
    g_object_class_install_property(
        lObject, kPropertyBufferCount,
        g_param_spec_uint("buffer-count", "Buffer count",
                          "Buffers of the camera's pipeline; downstream holds them without copies, and the element "
                          "waits (with a warning) while it holds all of them",
                          1, 1024, 16, kReady));
    g_object_class_install_property(
        lObject, kPropertyPattern,
        g_param_spec_string("pattern", "Test pattern",
                            "The virtual camera's TestPattern (Off, Black, White, GreyHorizontalRamp, "
                            "GreyVerticalRamp, GreyHorizontalRampMoving, GreyVerticalRampMoving, "
                            "GreyDiagonalRampMoving, ColorBar, PseudoRandom); empty keeps the camera's",
                            "", kReady));
    g_object_class_install_property(
        lObject, kPropertyFrameRate,
        g_param_spec_double("frame-rate", "Frame rate",
                            "AcquisitionFrameRate in frames per second (the caps' framerate follows it); 0 keeps "
                            "the camera's",
                            0.0, 1.0e6, 0.0, kReady));
    // The four fault properties differ only in ID and texts, so they share one loop. A further one
    // also needs its Property value and its cases in SetProperty and GetProperty.
    static constexpr struct
    {
        Property mId;
        const char* mName;
        const char* mNick;
        const char* mBlurb;
    } kFaults[] = {
        {kPropertyFaultMissingPackets, "fault-missing-packets", "Missing packets fault",
         "Virtual camera: every n-th frame arrives with packets missing (0: never)"},
        {kPropertyFaultSkippedBlockID, "fault-skipped-block-id", "Skipped block ID fault",
         "Virtual camera: every n-th frame comes after a block ID that never arrives (0: never)"},
        {kPropertyFaultDeviceDrop, "fault-device-drop", "Device drop fault",
         "Virtual camera: every n-th frame is dropped by the camera (0: never; 1 is refused)"},
        {kPropertyFaultResend, "fault-resend", "Resend fault",
         "Virtual camera: every n-th frame needs a packet sent again (0: never)"},
    };
    for (const auto& lFault : kFaults)
    {
        g_object_class_install_property(lObject, lFault.mId,
                                        g_param_spec_uint(lFault.mName, lFault.mNick, lFault.mBlurb, 0, G_MAXUINT,
                                                          0, kReady));
    }
    // The one property marked changeable while playing, since Create looks it up at each call.
    g_object_class_install_property(
        lObject, kPropertyKeepFailed,
        g_param_spec_boolean("keep-failed", "Keep failed frames",
                             "Pass frames that arrived incomplete on, flagged CORRUPTED, instead of dropping them "
                             "with a QoS message",
                             FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_PLAYING)));
    // Read-only, so SetProperty has no case for it.
    g_object_class_install_property(
        lObject, kPropertyStats,
        g_param_spec_boxed("stats", "Statistics",
                           "The stream's counters (block-count, acquisition-rate, bandwidth, "
                           "resend-packet-requested, block-ids-missing, pipeline-blocks-dropped, blocks-dropped, "
                           "partial-line-missing, full-line-missing, error-count, last-error), as far as the camera "
                           "keeps them, and buffers-downstream, buffer-reallocations",
                           GST_TYPE_STRUCTURE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(lElement, "LxAppUtils camera source", "Source/Video/Hardware",
                                          "Frames of an LxAppUtils camera (the virtual camera, GigE Vision and "
                                          "USB3 Vision cameras through Aravis), without copies",
                                          "LxAppUtils developers");
    GstCaps* lTemplateCaps = LxGstLib::TemplateCaps();
    // The base class looks its pad template up by the name "src", so the name must stay and the
    // template must be present before an instance is made.
    gst_element_class_add_pad_template(lElement,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, lTemplateCaps));
    // The pad template holds a reference of its own; this one came from TemplateCaps and is given
    // back.
    gst_caps_unref(lTemplateCaps);

    // Fixate, DecideAllocation and Query pass on to the parent class what they do not settle; the
    // other hooks replace the inherited ones.
    lBase->start = Start;
    lBase->stop = Stop;
    lBase->get_caps = GetCaps;
    lBase->fixate = Fixate;
    lBase->set_caps = SetCaps;
    lBase->decide_allocation = DecideAllocation;
    lBase->query = Query;
    lBase->unlock = Unlock;
    lBase->unlock_stop = UnlockStop;
    lPush->create = Create;
}

namespace LxGstLib
{

// The plugin's init function. Its order counts: the debug category and the frame meta must be in
// place before the element type can be used.
gboolean RegisterElements(GstPlugin* aPlugin)
{
    GST_DEBUG_CATEGORY_INIT(gLxSrcDebug, "lxsrc", 0, "LxAppUtils camera source");
    // An empty list of tags, ended by null: the meta is not declared to depend on any property of
    // the buffer, such as its size.
    static const gchar* kTags[] = {nullptr};
    static std::once_flag sMetaOnce;
    // Meta names are global to the process, so a second call of this function must not register
    // the same one again.
    std::call_once(sMetaOnce,
                   [] { gFrameMetaInfo = gst_meta_register_custom(kFrameMetaName, kTags, nullptr, nullptr, nullptr); });
    // Rank NONE keeps automatic plugging from choosing the element; a pipeline has to name it.
    return gst_element_register(aPlugin, "lxsrc", GST_RANK_NONE, gst_lx_src_get_type());
}

// For programs that link this code in instead of loading a plugin file: GStreamer calls
// RegisterElements as it would for a loaded plugin. gst_init must have been called before.
gboolean RegisterStatic()
{
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, kPluginName, kPluginDescription,
                                      RegisterElements, LXGST_VERSION, LXGST_LICENSE, LXGST_PACKAGE,
                                      LXGST_PACKAGE, LXGST_PACKAGE);
}

} // namespace LxGstLib
