/*
 * Runs one camera for a live source: opens it, applies the settings, describes what it can send as
 * caps, acquires, and passes its frames on as GstBuffers. Configure comes before Lend, which
 * checks frames against the format, width and height stored there. Retrieve takes a filled buffer
 * from the pipeline, Lend wraps it without copying where the layout allows, and OnMemoryFreed
 * gives it back once downstream has dropped it. Each lent memory keeps the session alive through
 * its slot's mHold, and mLent counts them so that WaitForFreeBuffer can tell when the pipeline has
 * buffers again.
 */
#include "Session.h"

#include <LxSdk/LxDeviceEnumeration.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxVirtualCamera/LxVirtualDeviceBackend.h>
#ifdef LXGST_HAVE_ARAVIS
#include <LxAravis/LxAravisBackend.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace LxGstLib
{

namespace
{

// "CODE: description", or the code's name alone.
std::string ResultText(const LxResult& aResult)
{
    std::string lText = aResult.GetCodeString().GetString();
    if (aResult.HasDescription())
    {
        lText += ": " + aResult.GetDescription().GetString();
    }
    return lText;
}

// Where a recycled GstMemory finds its slot.
GQuark SlotQuark()
{
    static const GQuark kQuark = g_quark_from_static_string("lxsrc-slot");
    return kQuark;
}

// The virtual camera's settings that the element has properties for.
struct VirtualFeature
{
    // Apply writes the feature of this name with the value found through the member pointer, so a
    // further interval needs only a row in kFaults. An interval of 0 leaves the camera's feature
    // untouched.
    const char* mName;
    uint32_t SourceSettings::*mInterval;
};
constexpr VirtualFeature kFaults[] = {
    {"FaultMissingPacketsInterval", &SourceSettings::mFaultMissingPackets},
    {"FaultSkippedBlockIDInterval", &SourceSettings::mFaultSkippedBlockID},
    {"FaultDeviceDropInterval", &SourceSettings::mFaultDeviceDrop},
    {"FaultResendInterval", &SourceSettings::mFaultResend},
};

// The stream counters that LxStreamInfo reads, under the names the stats
// structure gives them.
constexpr struct
{
    const char* mParameter;
    const char* mField;
} kIntegerCounters[] = {
    {"BlockCount", "block-count"},
    {"ResendPacketRequested", "resend-packet-requested"},
    {"BlockIDsMissing", "block-ids-missing"},
    {"PipelineBlocksDropped", "pipeline-blocks-dropped"},
    {"BlocksDropped", "blocks-dropped"},
    {"PartialLineMissing", "partial-line-missing"},
    {"FullLineMissing", "full-line-missing"},
    {"ErrorCount", "error-count"},
};

// Whether an Annex B access unit holds a slice of an IDR picture (NAL unit
// type 5): where a decoder may start, which GStreamer marks by the absence
// of DELTA_UNIT.
bool HoldsIdrSlice(const uint8_t* aData, size_t aSize)
{
    // The three-byte start code 00 00 01 is also the tail of the four-byte form, so both are
    // found. The low five bits of the byte after it are the NAL unit type: 0x65 & 0x1F = 5
    // matches, 0x67 & 0x1F = 7 does not. The bound keeps lIndex + 3 inside the data, and anything
    // shorter than four bytes yields false.
    for (size_t lIndex = 0; lIndex + 3 < aSize; ++lIndex)
    {
        if (aData[lIndex] == 0 && aData[lIndex + 1] == 0 && aData[lIndex + 2] == 1 && (aData[lIndex + 3] & 0x1F) == 5)
        {
            return true;
        }
    }
    return false;
}

// Takes null as well, so GetStats can pass the result of a lookup straight in and leave out a
// counter the stream does not have.
bool IsUsable(const LxGenParameter* aParameter)
{
    return aParameter != nullptr && aParameter->IsAvailable() && aParameter->IsReadable();
}

} // namespace

Session::Session(std::unique_ptr<LxDevice> aDevice, std::unique_ptr<LxStream> aStream, std::string aDeviceID,
                 uint32_t aBufferCount)
    : mDevice(std::move(aDevice)), mStream(std::move(aStream)), mPipeline(std::make_unique<LxPipeline>(mStream.get())),
      mDeviceID(std::move(aDeviceID)), mBufferCount(aBufferCount)
{
}

Session::~Session()
{
    // Stops the camera and the pipeline while both still exist. If Close has already run, this
    // does nothing.
    Close();
    // Every memory is back (each one lent holds the session): let them go.
    for (auto& [lBuffer, lSlot] : mSlots)
    {
        // With dispose still set, the unref would run OnMemoryFreed and put the memory back into
        // its slot instead of freeing it. Only the GstMemory wrapper goes here: the bytes it
        // points to belong to the pipeline's buffer.
        GST_MINI_OBJECT_CAST(lSlot->mMemory)->dispose = nullptr;
        gst_memory_unref(lSlot->mMemory);
    }
    // The pipeline goes before the stream it serves, the stream before its device.
    mPipeline.reset();
    mStream.reset();
}

// Returns an open, configured camera that is not acquiring yet, or null with aError filled.
// aUnknown is set only when the device could not be found or its name was not valid, so a caller
// can tell that from a camera that exists but fails to open.
std::shared_ptr<Session> Session::Open(const SourceSettings& aSettings, std::string& aError, bool& aUnknown)
{
    aUnknown = false;
    LxDeviceEnumeration lEnumeration;
    (void)lEnumeration.AddBackend(LxCreateVirtualDeviceBackend());
#ifdef LXGST_HAVE_ARAVIS
    (void)lEnumeration.AddBackend(LxCreateAravisDeviceBackend());
#endif
    std::unique_ptr<LxDevice> lDevice;
    LxDeviceInfo lInfo;
    LxResult lResult = lEnumeration.Open(LxString(aSettings.mDevice), lDevice, &lInfo);
    if (!lResult.IsOK())
    {
        aUnknown = lResult.GetCode() == LxResult::NOT_FOUND || lResult.GetCode() == LxResult::INVALID_PARAMETER;
        aError = "cannot open the camera '" + aSettings.mDevice + "' (" + ResultText(lResult) + ")";
        return nullptr;
    }
    std::unique_ptr<LxStream> lStream = lDevice->CreateStream();
    // A null stream is turned into a result of its own, so that both failures take the same path
    // below.
    lResult = lStream ? lStream->Open(lDevice.get(), 0) : LxResult(LxResult::NOT_SUPPORTED, "the device has no stream");
    if (!lResult.IsOK())
    {
        // The camera is not used after all; its own failure is the news.
        (void)lDevice->Disconnect();
        aError = "cannot open the stream of the camera '" + aSettings.mDevice + "' (" + ResultText(lResult) + ")";
        return nullptr;
    }
    // The session has to be owned by a shared_ptr, because MemoryOf calls shared_from_this for
    // every memory it lends. From here on cleanup is the destructor's work: when Apply fails,
    // dropping lSession closes the stream and disconnects the device.
    std::shared_ptr<Session> lSession(
        new Session(std::move(lDevice), std::move(lStream), lInfo.mID.GetString(), aSettings.mBufferCount));
    if (!lSession->Apply(aSettings, aError))
    {
        return nullptr;
    }
    return lSession;
}

// Writes any kind of feature from its text form and leaves the conversion and range check to the
// parameter itself. On failure aError names the camera, the feature and the value, and callers
// pass it on unchanged.
bool Session::SetFeature(const std::string& aName, const std::string& aValue, std::string& aError)
{
    LxGenParameter* lParameter = mDevice->GetParameters()->Get(LxString(aName));
    if (lParameter == nullptr)
    {
        aError = "the camera '" + mDeviceID + "' has no feature '" + aName + "'";
        return false;
    }
    const LxResult lResult = lParameter->FromString(LxString(aValue));
    if (!lResult.IsOK())
    {
        aError = "the camera '" + mDeviceID + "' refused " + aName + " = '" + aValue + "' (" + ResultText(lResult) + ")";
        return false;
    }
    return true;
}

// Writes the settings in a fixed order: pattern, frame rate, fault intervals, then the free list.
// The list comes last, so an entry in it overrides the same feature set earlier. The first refusal
// ends the work, and what was written before it stays written.
bool Session::Apply(const SourceSettings& aSettings, std::string& aError)
{
    if (!aSettings.mPattern.empty() && !SetFeature("TestPattern", aSettings.mPattern, aError))
    {
        return false;
    }
    if (aSettings.mFrameRate > 0.0)
    {
        LxGenParameterArray* lFeatures = mDevice->GetParameters();
        // The enable switch is written only where the camera has one, and before the rate, since a
        // camera may refuse or ignore a rate while its rate control is off.
        if (lFeatures->GetBoolean("AcquisitionFrameRateEnable") != nullptr &&
            !SetFeature("AcquisitionFrameRateEnable", "true", aError))
        {
            return false;
        }
        if (!SetFeature("AcquisitionFrameRate", std::to_string(aSettings.mFrameRate), aError))
        {
            return false;
        }
    }
    for (const VirtualFeature& lFault : kFaults)
    {
        const uint32_t lInterval = aSettings.*lFault.mInterval;
        if (lInterval != 0 && !SetFeature(lFault.mName, std::to_string(lInterval), aError))
        {
            return false;
        }
    }
    // "Name=Value,Name=Value", in order.
    const std::string& lList = aSettings.mFeatures;
    // For "Gain=2,,Name=a=b" the items are "Gain=2", an empty one that is skipped, and "Name=a=b".
    // The split is at the first '=', so the last one sets Name to "a=b". "=5" and "Gain" are
    // errors, while "Gain=" passes an empty value on. A value cannot contain a comma, and spaces
    // are kept as part of the name or value.
    for (size_t lStart = 0; lStart < lList.size();)
    {
        size_t lEnd = lList.find(',', lStart);
        if (lEnd == std::string::npos)
        {
            lEnd = lList.size();
        }
        const std::string lItem = lList.substr(lStart, lEnd - lStart);
        lStart = lEnd + 1;
        if (lItem.empty())
        {
            continue;
        }
        const size_t lEquals = lItem.find('=');
        if (lEquals == std::string::npos || lEquals == 0)
        {
            aError = "features: '" + lItem + "' is not Name=Value";
            return false;
        }
        if (!SetFeature(lItem.substr(0, lEquals), lItem.substr(lEquals + 1), aError))
        {
            return false;
        }
    }
    return true;
}

// Gives up the camera but keeps the pipeline, stream and device objects. Memories may still be
// downstream at this point, and OnMemoryFreed needs the pipeline to take their buffers back. A
// second call returns at once.
void Session::Close()
{
    if (mClosed)
    {
        return;
    }
    mClosed = true;
    StopAcquisition();
    // Best effort on the way out: the camera is given up whatever it answers.
    (void)mStream->Close();
    (void)mDevice->Disconnect();
}

// Builds one caps structure from the camera's present ranges and rate; the caller owns it. A null
// aFormat means H.264, which is described by stream format and alignment instead of a pixel
// format.
GstStructure* Session::BuildStructure(const char* aMediaType, const char* aFormat) const
{
    LxGenParameterArray* lFeatures = mDevice->GetParameters();
    GstStructure* lStructure = gst_structure_new_empty(aMediaType);
    if (aFormat != nullptr)
    {
        gst_structure_set(lStructure, "format", G_TYPE_STRING, aFormat, nullptr);
    }
    else
    {
        gst_structure_set(lStructure, "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING,
                          "au", nullptr);
    }
    for (const char* lName : {"Width", "Height"})
    {
        // A camera without the feature leaves the defaults, so the field becomes the full range
        // from 1 to G_MAXINT.
        const LxGenInteger* lInteger = lFeatures->GetInteger(lName);
        int64_t lMin = 1;
        int64_t lMax = G_MAXINT;
        int64_t lStep = 1;
        int64_t lValue = 0;
        if (lInteger != nullptr)
        {
            // A camera that cannot tell its range is offered what it has now.
            (void)lInteger->GetValue(lValue);
            if (!lInteger->GetMin(lMin).IsOK() || !lInteger->GetMax(lMax).IsOK())
            {
                lMin = lMax = lValue;
            }
            if (!lInteger->GetIncrement(lStep).IsOK() || lStep < 1)
            {
                lStep = 1;
            }
        }
        // Caps hold these fields as gint, so the 64-bit limits are brought into range before the
        // casts. A value of 0 left by a failed read becomes 1, and the maximum can never fall
        // below the minimum.
        lMin = std::clamp<int64_t>(lMin, 1, G_MAXINT);
        lMax = std::clamp<int64_t>(lMax, lMin, G_MAXINT);
        const char* lField = lName[0] == 'W' ? "width" : "height";
        GValue lRange = G_VALUE_INIT;
        if (lMin == lMax)
        {
            g_value_init(&lRange, G_TYPE_INT);
            g_value_set_int(&lRange, static_cast<gint>(lMin));
        }
        else
        {
            g_value_init(&lRange, GST_TYPE_INT_RANGE);
            // GStreamer wants the bounds on the step.
            lMax = lMin + (lMax - lMin) / lStep * lStep;
            // The maximum has been cut to a whole number of steps above the minimum: with 64 to
            // 1000 in steps of 16, (1000 - 64) / 16 gives 58, so the range ends at 64 + 58 * 16 =
            // 992.
            gst_value_set_int_range_step(&lRange, static_cast<gint>(lMin), static_cast<gint>(lMax),
                                         static_cast<gint>(lStep));
        }
        gst_structure_take_value(lStructure, lField, &lRange);
    }
    // A rate that cannot be read, or is not positive, stays 0/1, which GStreamer takes as a
    // variable frame rate.
    double lRate = 0.0;
    gint lNumerator = 0;
    gint lDenominator = 1;
    if (lFeatures->GetFloatValue("AcquisitionFrameRate", lRate).IsOK() && lRate > 0.0)
    {
        gst_util_double_to_fraction(lRate, &lNumerator, &lDenominator);
    }
    gst_structure_set(lStructure, "framerate", GST_TYPE_FRACTION, lNumerator, lDenominator, nullptr);
    return lStructure;
}

// Lists what the camera can send in order of preference, since negotiation favours earlier
// structures. H.264 leads only if the camera is sending it now; if it merely could, it goes last,
// so that raw formats are preferred. The caller owns the caps.
GstCaps* Session::GetCaps() const
{
    LxGenParameterArray* lFeatures = mDevice->GetParameters();
    const LxGenEnum* lPixelFormat = lFeatures->GetEnum("PixelFormat");
    std::vector<LxPixelType> lAvailable;
    int64_t lCurrent = 0;
    int64_t lCount = 0;
    if (lPixelFormat != nullptr && lPixelFormat->GetEntriesCount(lCount).IsOK())
    {
        (void)lPixelFormat->GetValue(lCurrent);
        for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
        {
            const LxGenEnumEntry* lEntry = nullptr;
            int64_t lValue = 0;
            if (lPixelFormat->GetEntryByIndex(lIndex, &lEntry).IsOK() && lEntry->IsAvailable() &&
                lEntry->GetValue(lValue).IsOK())
            {
                lAvailable.push_back(static_cast<LxPixelType>(lValue));
            }
        }
    }
    LxString lForm;
    const bool lSendsH264 = lFeatures->GetEnumValue("PayloadForm", lForm).IsOK() && lForm == "H264";
    const LxGenEnum* lForms = lFeatures->GetEnum("PayloadForm");
    const LxGenEnumEntry* lH264 = nullptr;
    const bool lCanH264 = lForms != nullptr && lForms->GetEntryByName("H264", &lH264).IsOK() && lH264->IsAvailable();

    GstCaps* lCaps = gst_caps_new_empty();
    if (lSendsH264)
    {
        lCaps = gst_caps_merge_structure(lCaps, BuildStructure(kH264MediaType, nullptr));
    }
    // The camera's current format first, so that a downstream that takes
    // anything keeps the camera as it is.
    const Format* lCurrentFormat = FindFormat(static_cast<LxPixelType>(lCurrent));
    if (lCurrentFormat != nullptr)
    {
        lCaps = gst_caps_merge_structure(lCaps, BuildStructure(lCurrentFormat->mMediaType, lCurrentFormat->mFormat));
    }
    // The current format comes up again in this loop, but gst_caps_merge_structure drops a
    // structure that the caps already cover, so it is not listed twice and keeps its place in
    // front.
    for (const Format& lFormat : Formats())
    {
        if (std::find(lAvailable.begin(), lAvailable.end(), lFormat.mPixelType) != lAvailable.end())
        {
            lCaps = gst_caps_merge_structure(lCaps, BuildStructure(lFormat.mMediaType, lFormat.mFormat));
        }
    }
    if (lCanH264 && !lSendsH264)
    {
        lCaps = gst_caps_merge_structure(lCaps, BuildStructure(kH264MediaType, nullptr));
    }
    return lCaps;
}

// Picks the allowed size nearest to the one the camera has now. Without this, fixating a range
// would fall to its lower end, such as a width of 1. Only the first structure is treated, and a
// field that is already fixed stays as it is.
void Session::Fixate(GstCaps* aCaps) const
{
    LxGenParameterArray* lFeatures = mDevice->GetParameters();
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    (void)lFeatures->GetIntegerValue("Width", lWidth);
    (void)lFeatures->GetIntegerValue("Height", lHeight);
    GstStructure* lStructure = gst_caps_get_structure(aCaps, 0);
    gst_structure_fixate_field_nearest_int(lStructure, "width", static_cast<int>(lWidth));
    gst_structure_fixate_field_nearest_int(lStructure, "height", static_cast<int>(lHeight));
}

// Sets the camera to fixed caps and stores what Lend needs to check and lay out frames. Size and
// format are settled before acquisition is stopped, so caps that cannot be met leave a running
// camera running. A refusal after the stop returns with acquisition off and the stored format and
// size unchanged.
bool Session::Configure(const GstStructure* aStructure, std::string& aError)
{
    const char* lMediaType = gst_structure_get_name(aStructure);
    const char* lFormatName = gst_structure_get_string(aStructure, "format");
    const bool lH264 = std::strcmp(lMediaType, kH264MediaType) == 0;
    LxGenParameterArray* lFeatures = mDevice->GetParameters();
    int lWidth = 0;
    int lHeight = 0;
    if (!gst_structure_get_int(aStructure, "width", &lWidth) || !gst_structure_get_int(aStructure, "height", &lHeight))
    {
        aError = "the caps have no fixed width and height";
        return false;
    }

    // The camera's pixel format for the caps' format: the current one when
    // it fits, else the first one the camera offers.
    const Format* lFormat = nullptr;
    if (!lH264)
    {
        int64_t lCurrent = 0;
        (void)lFeatures->GetEnumValue("PixelFormat", lCurrent);
        const Format* lCurrentFormat = FindFormat(static_cast<LxPixelType>(lCurrent));
        if (lCurrentFormat != nullptr && Matches(*lCurrentFormat, lMediaType, lFormatName))
        {
            lFormat = lCurrentFormat;
        }
        const LxGenEnum* lPixelFormat = lFeatures->GetEnum("PixelFormat");
        for (const Format& lCandidate : Formats())
        {
            const LxGenEnumEntry* lEntry = nullptr;
            // The test for null makes the first match win, and keeps the camera's current format
            // whenever that one already fits.
            if (lFormat == nullptr && Matches(lCandidate, lMediaType, lFormatName) && lPixelFormat != nullptr &&
                lPixelFormat->GetEntryByValue(lCandidate.mPixelType, &lEntry).IsOK() && lEntry->IsAvailable())
            {
                lFormat = &lCandidate;
            }
        }
        if (lFormat == nullptr)
        {
            aError = std::string("the camera '") + mDeviceID + "' cannot send " + lMediaType + " " +
                     (lFormatName != nullptr ? lFormatName : "");
            return false;
        }
    }

    // Acquisition is stopped because cameras commonly lock payload form, pixel format and size
    // while streaming. The flag remembers whether to start it again at the end.
    const bool lWasAcquiring = mAcquiring;
    StopAcquisition();
    LxString lForm;
    // Being unable to read PayloadForm is an error only for H.264; a camera without that feature
    // is taken to send images.
    if (lFeatures->GetEnumValue("PayloadForm", lForm).IsOK())
    {
        const char* lWanted = lH264 ? "H264" : "Image";
        if (lForm != lWanted && !SetFeature("PayloadForm", lWanted, aError))
        {
            return false;
        }
    }
    else if (lH264)
    {
        aError = "the camera '" + mDeviceID + "' sends no H.264";
        return false;
    }
    if (lFormat != nullptr)
    {
        int64_t lCurrent = 0;
        (void)lFeatures->GetEnumValue("PixelFormat", lCurrent);
        if (static_cast<LxPixelType>(lCurrent) != lFormat->mPixelType &&
            !SetFeature("PixelFormat", LxImage::PixelTypeToString(lFormat->mPixelType).GetString(), aError))
        {
            return false;
        }
    }
    // Width and height only where they change: a camera may hold them
    // read-only at the value it has.
    for (const auto& [lName, lValue] : {std::pair<const char*, int>{"Width", lWidth}, {"Height", lHeight}})
    {
        int64_t lCurrent = 0;
        if ((!lFeatures->GetIntegerValue(lName, lCurrent).IsOK() || lCurrent != lValue) &&
            !SetFeature(lName, std::to_string(lValue), aError))
        {
            return false;
        }
    }
    // Null here stands for H.264 and is what Lend branches on. The default stride and size are
    // left alone in that case, as the H.264 path does not use them.
    mFormat = lFormat;
    mWidth = static_cast<uint32_t>(lWidth);
    mHeight = static_cast<uint32_t>(lHeight);
    if (lFormat != nullptr && lFormat->mVideoFormat != GST_VIDEO_FORMAT_UNKNOWN)
    {
        // The default layout is the one GStreamer assumes for a buffer without video meta, so
        // frames that are copied or converted into it need no description of their own.
        GstVideoInfo lInfo;
        gst_video_info_set_format(&lInfo, lFormat->mVideoFormat, static_cast<guint>(lWidth),
                                  static_cast<guint>(lHeight));
        mDefaultStride = static_cast<uint32_t>(GST_VIDEO_INFO_PLANE_STRIDE(&lInfo, 0));
        mDefaultSize = GST_VIDEO_INFO_SIZE(&lInfo);
    }
    else if (lFormat != nullptr)
    {
        // Formats without a GstVideoFormat are laid out at one byte per pixel with lines padded to
        // four bytes: a width of 642 gives a stride of 644, and 480 lines then take 309120 bytes.
        mDefaultStride = GST_ROUND_UP_4(mWidth);
        mDefaultSize = gsize(mDefaultStride) * mHeight;
    }
    return !lWasAcquiring || StartAcquisition(aError);
}

// Brings up the receiving side first and sends AcquisitionStart last, so that buffers are waiting
// when the first frame arrives. Does nothing when already acquiring.
bool Session::StartAcquisition(std::string& aError)
{
    if (mAcquiring)
    {
        return true;
    }
    LxResult lResult = mPipeline->SetBufferCount(mBufferCount);
    if (lResult.IsOK())
    {
        lResult = mDevice->StreamEnable();
    }
    if (lResult.IsOK())
    {
        lResult = mPipeline->Start();
    }
    if (lResult.IsOK())
    {
        lResult = mDevice->GetParameters()->ExecuteCommand("AcquisitionStart");
    }
    if (!lResult.IsOK())
    {
        // The same undo runs whichever step failed, and the results of stopping what never started
        // are ignored. The text is built from lResult, so it reports the original failure.
        aError = "the camera '" + mDeviceID + "' cannot start acquisition (" + ResultText(lResult) + ")";
        (void)mPipeline->Stop();
        (void)mDevice->StreamDisable();
        return false;
    }
    mAcquiring = true;
    // The rate cannot change while the camera streams (its caps say it).
    mFramePeriod.store(ReadFramePeriod());
    return true;
}

// Stops the source before the receiver. Buffers lent downstream are not touched: they come back
// later through OnMemoryFreed.
void Session::StopAcquisition()
{
    if (!mAcquiring)
    {
        return;
    }
    mAcquiring = false;
    // Best effort: a camera that is gone cannot stop, and the pipeline's
    // buffers come back whatever it answers.
    (void)mDevice->GetParameters()->ExecuteCommand("AcquisitionStop");
    (void)mPipeline->Stop();
    (void)mDevice->StreamDisable();
    // What was filled and never retrieved goes back to the pool.
    LxBuffer* lBuffer = nullptr;
    // A timeout of 0 makes this a drain: it takes what is already queued and ends at the first
    // retrieve that fails, without waiting.
    while (mPipeline->RetrieveNextBuffer(&lBuffer, 0).IsOK())
    {
        (void)mPipeline->ReleaseBuffer(lBuffer);
    }
}

GstClockTime Session::ReadFramePeriod() const
{
    double lRate = 0.0;
    if (!mDevice->GetParameters()->GetFloatValue("AcquisitionFrameRate", lRate).IsOK() || lRate <= 0.0)
    {
        return 0;
    }
    // The period is in nanoseconds with the fraction cut off: 30 frames per second gives 33333333.
    // A return of 0 above means the rate is not known.
    return static_cast<GstClockTime>(double(GST_SECOND) / lRate);
}

LxResult Session::Retrieve(LxBuffer*& aBuffer, LxResult& aOperationResult, uint32_t aTimeoutMs)
{
    return mPipeline->RetrieveNextBuffer(&aBuffer, aTimeoutMs, &aOperationResult);
}

void Session::Release(LxBuffer* aBuffer)
{
    // The buffer came from this pipeline; it cannot refuse it.
    (void)mPipeline->ReleaseBuffer(aBuffer);
}

// Runs as the memory's dispose function when its last reference goes, on whichever thread dropped
// it. Taking a new reference and returning FALSE makes GStreamer keep the object, so one GstMemory
// serves its pipeline buffer again and again.
gboolean Session::OnMemoryFreed(GstMiniObject* aMemory)
{
    auto* lSlot = static_cast<Slot*>(gst_mini_object_get_qdata(aMemory, SlotQuark()));
    // Back in the slot for the next lend: the slot's reference again.
    gst_memory_ref(GST_MEMORY_CAST(aMemory));
    // The last thing here: the session may end with this hold.
    const std::shared_ptr<Session> lHold = std::move(lSlot->mHold);
    // The hold is taken out of the slot before the buffer is released, because once it is back in
    // the pipeline another thread may retrieve and lend it, which writes mHold anew. The count
    // drops after the release, so a waiter that sees room finds the buffer already returned.
    Session& lSession = *lSlot->mOwner;
    lSession.Release(lSlot->mBuffer);
    lSession.mLent.fetch_sub(1);
    {
        // The empty locked block closes a gap: a waiter that has just read the old count under
        // this mutex is certain to be asleep before the notify, and so cannot miss it.
        std::lock_guard<std::mutex> lLock(lSession.mFreeMutex);
    }
    lSession.mFreed.notify_all();
    return FALSE;
}

// Returns the buffer's one GstMemory, made on first use and kept in its slot, with the window set
// to the payload. The reference it returns is the slot's own; gst_buffer_append_memory in Lend
// takes it over, and OnMemoryFreed restores it.
GstMemory* Session::MemoryOf(LxBuffer* aBuffer, gsize aOffset, gsize aSize)
{
    std::unique_ptr<Slot>& lSlot = mSlots[aBuffer];
    if (lSlot && (lSlot->mData != aBuffer->GetDataPointer() || lSlot->mCapacity != aBuffer->GetSize()))
    {
        // The pipeline gave the buffer new memory.
        GST_MINI_OBJECT_CAST(lSlot->mMemory)->dispose = nullptr;
        gst_memory_unref(lSlot->mMemory);
        lSlot.reset();
    }
    if (!lSlot)
    {
        lSlot = std::make_unique<Slot>();
        lSlot->mOwner = this;
        lSlot->mBuffer = aBuffer;
        lSlot->mData = aBuffer->GetDataPointer();
        lSlot->mCapacity = aBuffer->GetSize();
        // The wrapper covers the whole buffer and has no free function, as the pipeline owns the
        // bytes. It is read-only, so an element that wants to write has to make a copy.
        lSlot->mMemory = gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, lSlot->mData, lSlot->mCapacity, 0,
                                                lSlot->mCapacity, nullptr, nullptr);
        gst_mini_object_set_qdata(GST_MINI_OBJECT_CAST(lSlot->mMemory), SlotQuark(), lSlot.get(), nullptr);
        GST_MINI_OBJECT_CAST(lSlot->mMemory)->dispose = &Session::OnMemoryFreed;
    }
    // No buffer holds the memory now, so its window may move: the part the
    // payload fills.
    lSlot->mMemory->offset = aOffset;
    // The window moves with each lend: a 640 by 480 image of one byte per pixel that begins 64
    // bytes into the buffer gets offset 64 and size 307200.
    lSlot->mMemory->size = aSize;
    lSlot->mHold = shared_from_this();
    mLent.fetch_add(1);
    return lSlot->mMemory;
}

// Turns a retrieved buffer into a GstBuffer in one of three ways: by wrapping its memory, by
// converting it, or by copying its lines into the default layout. Only wrapping keeps the
// pipeline's buffer in use and counts in mLent; the other two release it at once. A frame that
// does not match what Configure stored yields null.
GstBuffer* Session::Lend(LxBuffer* aBuffer, bool aPlainStrides)
{
    const uint8_t* lData = nullptr;
    gsize lSize = 0;
    LxImage* lImage = aBuffer->GetImage();
    if (mFormat == nullptr)
    {
        if (aBuffer->GetH264AccessUnit() == nullptr || aBuffer->GetPayloadSize() == 0)
        {
            return nullptr;
        }
        lData = aBuffer->GetDataPointer();
        lSize = aBuffer->GetPayloadSize();
    }
    else
    {
        if (lImage->IsEmpty() || lImage->GetPixelType() != mFormat->mPixelType ||
            lImage->GetWidth() != mWidth ||
            lImage->GetHeight() != mHeight)
        {
            return nullptr;
        }
        if (!mFormat->mZeroCopy)
        {
            return Convert(aBuffer);
        }
        const bool lHasMeta = mFormat->mVideoFormat != GST_VIDEO_FORMAT_UNKNOWN;
        // Lines with another pitch can be passed on unchanged only if a video meta tells
        // downstream the stride. When aPlainStrides rules that out, or the format has no
        // GstVideoFormat for the meta, they are copied.
        if ((aPlainStrides || !lHasMeta) && lImage->GetLinePitch() != mDefaultStride)
        {
            return CopyLines(aBuffer);
        }
        lData = lImage->GetDataPointer();
        lSize = lImage->GetLinePitch() * lImage->GetHeight();
    }
    if (lData < aBuffer->GetDataPointer() || lData + lSize > aBuffer->GetDataPointer() + aBuffer->GetSize())
    {
        return nullptr; // a view outside the buffer's memory: nothing to lend
    }
    GstBuffer* lGstBuffer = gst_buffer_new();
    gst_buffer_append_memory(lGstBuffer,
                             MemoryOf(aBuffer, static_cast<gsize>(lData - aBuffer->GetDataPointer()), lSize));
    if (mFormat == nullptr && !HoldsIdrSlice(lData, lSize))
    {
        GST_BUFFER_FLAG_SET(lGstBuffer, GST_BUFFER_FLAG_DELTA_UNIT);
    }
    if (mFormat != nullptr && mFormat->mVideoFormat != GST_VIDEO_FORMAT_UNKNOWN)
    {
        gsize lOffset[GST_VIDEO_MAX_PLANES] = {0};
        // The camera's own line pitch goes into the meta, since it may differ from the stride
        // GStreamer would compute. There is one plane, starting at offset 0 of the memory's
        // window.
        gint lStride[GST_VIDEO_MAX_PLANES] = {static_cast<gint>(lImage->GetLinePitch())};
        gst_buffer_add_video_meta_full(lGstBuffer, GST_VIDEO_FRAME_FLAG_NONE, mFormat->mVideoFormat,
                                       lImage->GetWidth(), lImage->GetHeight(), 1, lOffset, lStride);
    }
    return lGstBuffer;
}

// Unpacks a frame to 16-bit mono in newly allocated memory. The camera's buffer is released
// whether or not the conversion worked, so it must not be used after this call.
GstBuffer* Session::Convert(LxBuffer* aBuffer)
{
    GstBuffer* lGstBuffer = gst_buffer_new_allocate(nullptr, mDefaultSize, nullptr);
    GstMapInfo lMap;
    bool lConverted = false;
    if (lGstBuffer != nullptr && gst_buffer_map(lGstBuffer, &lMap, GST_MAP_WRITE))
    {
        LxBuffer lTarget;
        // The target image is laid over the mapped GstBuffer, so the converter writes straight
        // into it. The last argument is the padding after each line: with a width of 641 and a
        // stride of 1284 it is 1284 - 1282 = 2 bytes.
        lConverted = lTarget.GetImage()
                         ->Attach(lMap.data, mWidth, mHeight, LxPixelMono16,
                                  static_cast<uint16_t>(mDefaultStride - mWidth * 2))
                         .IsOK() &&
                     mConverter.Convert(aBuffer, &lTarget, false, false).IsOK();
        gst_buffer_unmap(lGstBuffer, &lMap);
    }
    Release(aBuffer);
    if (!lConverted && lGstBuffer != nullptr)
    {
        gst_buffer_unref(lGstBuffer);
        return nullptr;
    }
    return lGstBuffer;
}

GstBuffer* Session::CopyLines(LxBuffer* aBuffer)
{
    const LxImage* lImage = aBuffer->GetImage();
    GstBuffer* lGstBuffer = gst_buffer_new_allocate(nullptr, mDefaultSize, nullptr);
    GstMapInfo lMap;
    if (lGstBuffer != nullptr && gst_buffer_map(lGstBuffer, &lMap, GST_MAP_WRITE))
    {
        const size_t lStride = mDefaultStride;
        // Copies the pixels of a line without the camera's padding. The cap at the stride keeps a
        // line from running into the next one, or the last one past the end of the buffer.
        const size_t lRow = std::min<size_t>(lStride, lImage->GetWidth() * lImage->GetBitsPerPixel() / 8);
        for (uint32_t lLine = 0; lLine < lImage->GetHeight(); ++lLine)
        {
            std::memcpy(lMap.data + lLine * lStride, lImage->GetDataPointer() + size_t(lLine) * lImage->GetLinePitch(),
                        lRow);
        }
        gst_buffer_unmap(lGstBuffer, &lMap);
    }
    Release(aBuffer);
    return lGstBuffer;
}

// Returns whether fewer than mBufferCount buffers are lent. With a count of 4 and 4 lent it waits
// until one comes back, the time runs out or WakeWaiters is called; the last two can return false.
bool Session::WaitForFreeBuffer(uint32_t aTimeoutMs)
{
    std::unique_lock<std::mutex> lLock(mFreeMutex);
    // mWake is a flag and not just a notify, so a wake that arrives shortly before the wait begins
    // still ends it. It is cleared afterwards so that it serves one wait.
    mFreed.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), [this] { return mWake || mLent.load() < mBufferCount; });
    mWake = false;
    return mLent.load() < mBufferCount;
}

void Session::WakeWaiters()
{
    {
        std::lock_guard<std::mutex> lLock(mFreeMutex);
        mWake = true;
    }
    mFreed.notify_all();
}

// Unblocks both places where a streaming thread may wait: WaitForFreeBuffer and Retrieve.
// mAcquiring stays true, which is how Resume knows that the pipeline has to be started again.
void Session::Interrupt()
{
    WakeWaiters();
    if (mAcquiring)
    {
        // Ends a wait in Retrieve at once; the camera goes on acquiring.
        (void)mPipeline->Stop();
    }
}

void Session::Resume()
{
    {
        std::lock_guard<std::mutex> lLock(mFreeMutex);
        // A wake that nobody consumed would otherwise end the next wait too early.
        mWake = false;
    }
    if (mAcquiring && !mPipeline->IsStarted())
    {
        // A pipeline that cannot start again shows as a camera that stopped
        // answering on the next retrieve.
        (void)mPipeline->Start();
    }
}

bool Session::IsConnected() const
{
    return mDevice->IsConnected();
}

// Builds a new structure that the caller owns. A counter that is absent or cannot be read is left
// out instead of being reported as 0, so a reader has to check that a field exists.
GstStructure* Session::GetStats() const
{
    GstStructure* lStats = gst_structure_new_empty("lxsrc-stats");
    LxGenParameterArray* lParameters = mStream->GetParameters();
    for (const auto& lCounter : kIntegerCounters)
    {
        const LxGenInteger* lInteger = lParameters->GetInteger(lCounter.mParameter);
        int64_t lValue = 0;
        if (IsUsable(lInteger) && lInteger->GetValue(lValue).IsOK())
        {
            gst_structure_set(lStats, lCounter.mField, G_TYPE_INT64, static_cast<gint64>(lValue), nullptr);
        }
    }
    for (const auto& [lName, lField] :
         {std::pair<const char*, const char*>{"AcquisitionRate", "acquisition-rate"}, {"Bandwidth", "bandwidth"}})
    {
        const LxGenFloat* lFloat = lParameters->GetFloat(lName);
        double lValue = 0.0;
        if (IsUsable(lFloat) && lFloat->GetValue(lValue).IsOK())
        {
            gst_structure_set(lStats, lField, G_TYPE_DOUBLE, lValue, nullptr);
        }
    }
    const LxGenEnum* lLastError = lParameters->GetEnum("LastError");
    LxString lText;
    if (IsUsable(lLastError) && lLastError->GetValue(lText).IsOK())
    {
        gst_structure_set(lStats, "last-error", G_TYPE_STRING, lText.GetAscii(), nullptr);
    }
    // These two come from the session and its pipeline, not from the stream's parameters, so they
    // are present in each result. Copied and converted frames do not count as downstream, since
    // their camera buffers are already back.
    gst_structure_set(lStats, "buffers-downstream", G_TYPE_UINT, mLent.load(), "buffer-reallocations",
                      G_TYPE_UINT64, static_cast<guint64>(mPipeline->GetBufferReallocations()), nullptr);
    return lStats;
}

} // namespace LxGstLib
