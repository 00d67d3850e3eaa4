/*
 * Keeps the state of the virtual camera and decides when it sends a block and what that block is.
 * The constructor builds the feature tree; the write hooks store accepted values under mMutex and,
 * where other features show the result, call RefreshDerivedFeatures. Starting, stopping,
 * triggering and disconnecting change the acquisition state and then wake the attached stream so
 * that it asks again. The stream pulls through TakeBlock, which decides under the same mutex
 * whether a block is due and fills a BlockPlan with a copy of the settings, so later writes do not
 * touch a block already planned. One stream at a time is attached, and only to a connected device.
 */
#include "DeviceCore.h"

#include "PayloadWriter.h"
#include "StreamCore.h"
#include "VirtualH264Encoder.h"

#include <LxSdk/LxBlockID.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxTapFilter.h>
#include <QxUtils/QxThread.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace LxVirtualCameraLib
{
namespace
{

// The longest DeviceUserID taken.
constexpr int64_t kDeviceUserIDLength = 64;

// These bound every region: the geometry hooks refuse an offset and size whose sum exceeds them,
// and WidthMax and HeightMax are these values less the current offset.
constexpr uint32_t kSensorWidth = 4096;
constexpr uint32_t kSensorHeight = 3072;

constexpr const char* kDeviceControl = "Root\\DeviceControl";
constexpr const char* kImageFormatControl = "Root\\ImageFormatControl";
constexpr const char* kAcquisitionControl = "Root\\AcquisitionControl";
constexpr const char* kTransportLayerControl = "Root\\TransportLayerControl";
constexpr const char* kChunkDataControl = "Root\\ChunkDataControl";
constexpr const char* kChunkData = "Root\\ChunkDataControl\\ChunkData";
constexpr const char* kTestControl = "Root\\TestControl";

// Scales the runtime's tick count by 1000, so the result is no finer than that tick. mEpochUs and
// mNextDueUs are on this clock, and the aNowUs given to TakeBlock has to be on it too, because the
// two are compared and subtracted.
int64_t NowUs()
{
    return QxUtilsLib::Thread::GetTickCount() * 1000;
}

// A write hook that only stores the written value, in the type of aField,
// under aMutex.
template <typename Value, typename Field>
std::function<LxResult(Value)> StoreUnder(std::mutex& aMutex, Field& aField)
{
    // The mutex and the field are captured by reference and have to outlive the hook; here they
    // are members of the DeviceCore that also holds the parameters. The hook neither refreshes
    // other features nor wakes the stream, so it suits values that are simply read at the next
    // StartAcquisition or TakeBlock.
    return [&aMutex, &aField](Value aValue)
    {
        std::lock_guard<std::mutex> lLock(aMutex);
        aField = static_cast<Field>(aValue);
        return LxResult();
    };
}

} // namespace

DeviceCore::DeviceCore()
{
    // Every chunk starts enabled, one bit per item: nine items give (1 << 9) - 1 = 0x1FF. The
    // epoch set next is the zero of the block timestamps. CreateFeatures has to run before
    // RefreshDerivedFeatures, which uses the parameter pointers it fills in.
    mSettings.mChunkEnableMask = (1u << kChunkItemCount) - 1u;
    mEpochUs = NowUs();
    CreateFeatures();
    RefreshDerivedFeatures();
}

DeviceCore::~DeviceCore()
{
    // The pointer is copied out so that OnDeviceGone runs with mMutex released. The stream's
    // thread may be waiting for that mutex in TakeBlock, and waiting for the thread to end while
    // holding it would deadlock. Once mStream is null, such a TakeBlock returns false and a
    // DetachStream changes nothing.
    StreamCore* lStream = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        lStream = mStream;
        mStream = nullptr;
        mAcquiring = false;
    }
    // The stream outlives its device here; it stops its thread and forgets us.
    if (lStream != nullptr)
    {
        lStream->OnDeviceGone();
    }
}

// The order matters: CreateImageFormatFeatures looks up "DeviceTapGeometry" and "TLParamsLocked"
// by name, and the transport and chunk features look up the latter, so both have to exist before
// the helpers run. Most hooks capture this, which ties them to the DeviceCore at its present
// address.
void DeviceCore::CreateFeatures()
{
    LxGenString* lString = mParameters.AddString("DeviceVendorName", kDeviceControl, "Virtual");
    lString->SetAccess(LxGenAccessReadOnly);
    lString = mParameters.AddString("DeviceModelName", kDeviceControl, "Virtual Camera");
    lString->SetAccess(LxGenAccessReadOnly);
    lString = mParameters.AddString("DeviceSerialNumber", kDeviceControl, "VC000001");
    lString->SetAccess(LxGenAccessReadOnly);
    // The name a user gives the camera, as real cameras keep it.
    lString = mParameters.AddString("DeviceUserID", kDeviceControl, "", kDeviceUserIDLength);
    lString->SetToolTip("A name of the user's choice for this camera.");

    LxGenEnum* lKind = mParameters.AddEnum("DeviceTLType", kDeviceControl);
    lKind->AddEntry("GigEVision", LxStreamKindGEV);
    lKind->AddEntry("USB3Vision", LxStreamKindU3V);
    lKind->AddEntry("RTP", LxStreamKindRTP);
    lKind->SetWriteHook(
        [this](int64_t aValue)
        {
            // AttachStream compares the kind and registers the stream under this same mutex, so no
            // stream can open between the test and the change.
            std::lock_guard<std::mutex> lLock(mMutex);
            if (mStream != nullptr)
            {
                return LxResult(LxResult::ACCESS_DENIED,
                                "The transport kind cannot change while a stream is open");
            }
            mKind = static_cast<LxStreamKind>(aValue);
            return LxResult();
        });

    LxGenEnum* lTaps = mParameters.AddEnum("DeviceTapGeometry", kDeviceControl);
    // Walks the geometries by number, which relies on the enumeration having no gaps between its
    // first and last value used here. The entry value is the geometry itself, so the hook can
    // store it without a lookup.
    for (int32_t lGeometry = LxTapGeometry_1X_1Y; lGeometry <= LxTapGeometry_2XE_2YE; ++lGeometry)
    {
        lTaps->AddEntry(LxTapFilter::GetGeometryName(static_cast<LxTapGeometryEnum>(lGeometry)), lGeometry);
    }
    lTaps->SetWriteHook(StoreUnder<int64_t>(mMutex, mSettings.mTapGeometry));

    LxGenInteger* lTickFrequency =
        mParameters.AddInteger("GevTimestampTickFrequency", kDeviceControl, 1000000000LL);
    lTickFrequency->SetAccess(LxGenAccessReadOnly);

    // Added first so that the image features can depend on it.
    LxGenInteger* lLocked = mParameters.AddInteger("TLParamsLocked", kTransportLayerControl, 0, 0, 1);
    lLocked->SetAccess(LxGenAccessReadOnly);

    CreateImageFormatFeatures();
    CreateAcquisitionFeatures();
    CreateTransportFeatures();
    CreateChunkFeatures();
    CreateTestFeatures();
}

void DeviceCore::CreateImageFormatFeatures()
{
    LxGenParameter* lLocked = mParameters.Get("TLParamsLocked");

    LxGenEnum* lSelector = mParameters.AddEnum("SourceSelector", kImageFormatControl);
    lSelector->AddEntry("Source0", 0);
    lSelector->AddEntry("Source1", 1);
    // Selecting changes neither source; it only decides which one the per-source features show and
    // write, hence the refresh. As in the other hooks, the lock's scope ends before
    // RefreshDerivedFeatures, which locks mMutex itself: std::mutex is not recursive, and a nested
    // lock would deadlock.
    lSelector->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSelectedSource = static_cast<uint32_t>(aValue);
            }
            RefreshDerivedFeatures();
            return LxResult();
        });

    LxGenInteger* lSensorWidth = mParameters.AddInteger("SensorWidth", kImageFormatControl, kSensorWidth);
    lSensorWidth->SetAccess(LxGenAccessReadOnly);
    LxGenInteger* lSensorHeight = mParameters.AddInteger("SensorHeight", kImageFormatControl, kSensorHeight);
    lSensorHeight->SetAccess(LxGenAccessReadOnly);
    mWidthMax = mParameters.AddInteger("WidthMax", kImageFormatControl, kSensorWidth);
    mWidthMax->SetAccess(LxGenAccessReadOnly);
    mHeightMax = mParameters.AddInteger("HeightMax", kImageFormatControl, kSensorHeight);
    mHeightMax->SetAccess(LxGenAccessReadOnly);

    // The geometry of the selected source; the other axis' offset limits it.
    auto lGeometryHook =
        [this](uint32_t SourceSettings::*aField, uint32_t SourceSettings::*aPartner, uint32_t aLimit)
    {
        // Makes the hook for one of the four geometry features. aField is the member it writes,
        // aPartner the other member of the same axis (the offset for a size, the size for an
        // offset) and aLimit the sensor's extent on that axis. They are captured by value because
        // the hook outlives this call.
        return [this, aField, aPartner, aLimit](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                SourceSettings& lSource = mSettings.mSources[mSelectedSource];
                // The sum is formed in 64 bits and may equal the limit: with OffsetX 1000 a Width
                // of 3096 gives 4096 and passes, while 3097 is refused and leaves the source as it
                // was. Because each write is checked against the partner's current value, moving a
                // full-width region to the right means reducing Width before raising OffsetX.
                if (uint64_t(aValue) + lSource.*aPartner > aLimit)
                {
                    return LxResult(LxResult::ERR_OVERFLOW, "The region does not fit on the sensor");
                }
                lSource.*aField = static_cast<uint32_t>(aValue);
            }
            RefreshDerivedFeatures();
            return LxResult();
        };
    };
    const SourceSettings lDefaults;
    mWidth = mParameters.AddInteger("Width", kImageFormatControl, lDefaults.mWidth, 1, kSensorWidth);
    mWidth->SetWriteHook(lGeometryHook(&SourceSettings::mWidth, &SourceSettings::mOffsetX, kSensorWidth));
    mHeight = mParameters.AddInteger("Height", kImageFormatControl, lDefaults.mHeight, 1, kSensorHeight);
    mHeight->SetWriteHook(lGeometryHook(&SourceSettings::mHeight, &SourceSettings::mOffsetY, kSensorHeight));
    // The largest offset is one less than the sensor's extent because a region is at least one
    // pixel wide. The hook is usually stricter: OffsetX 4095 is accepted only while Width is 1.
    mOffsetX = mParameters.AddInteger("OffsetX", kImageFormatControl, 0, 0, kSensorWidth - 1);
    mOffsetX->SetWriteHook(lGeometryHook(&SourceSettings::mOffsetX, &SourceSettings::mWidth, kSensorWidth));
    mOffsetY = mParameters.AddInteger("OffsetY", kImageFormatControl, 0, 0, kSensorHeight - 1);
    mOffsetY->SetWriteHook(lGeometryHook(&SourceSettings::mOffsetY, &SourceSettings::mHeight, kSensorHeight));

    mPixelFormat = mParameters.AddEnum("PixelFormat", kImageFormatControl);
    for (LxPixelType lType : PatternRenderer::GetSupportedPixelTypes())
    {
        mPixelFormat->AddEntry(LxImage::PixelTypeToString(lType), lType);
    }
    mPixelFormat->Update(lDefaults.mPixelType);
    mPixelFormat->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.mSources[mSelectedSource].mPixelType = static_cast<LxPixelType>(aValue);
            }
            RefreshDerivedFeatures();
            return LxResult();
        });

    mTestPattern = mParameters.AddEnum("TestPattern", kImageFormatControl);
    // The position in this table is the value written to the source, so the order has to follow
    // the pattern enumeration: "ColorBar" stands at index 8, the value of
    // LxVirtualTestPatternColorBar. A new pattern belongs at the end of both.
    static constexpr const char* kPatterns[] = {"Off",
                                                "Black",
                                                "White",
                                                "GreyHorizontalRamp",
                                                "GreyVerticalRamp",
                                                "GreyHorizontalRampMoving",
                                                "GreyVerticalRampMoving",
                                                "GreyDiagonalRampMoving",
                                                "ColorBar",
                                                "PseudoRandom"};
    for (size_t lIndex = 0; lIndex < std::size(kPatterns); ++lIndex)
    {
        mTestPattern->AddEntry(kPatterns[lIndex], static_cast<int64_t>(lIndex));
    }
    // The pattern goes to the source selected at the time of the write.
    mTestPattern->SetWriteHook(
        [this](int64_t aValue)
        {
            // The pattern is not tied to "TLParamsLocked", so it can change while blocks flow.
            // TakeBlock copies the settings into each plan, so the new pattern starts with the
            // next block planned.
            std::lock_guard<std::mutex> lLock(mMutex);
            mSettings.mSources[mSelectedSource].mPattern = static_cast<TestPattern>(aValue);
            return LxResult();
        });

    LxGenEnum* lScanType = mParameters.AddEnum("ScanType", kImageFormatControl);
    lScanType->AddEntry("Progressive", static_cast<int64_t>(ScanType::Progressive));
    lScanType->AddEntry("Interlaced", static_cast<int64_t>(ScanType::Interlaced));
    lScanType->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.mScanType = static_cast<ScanType>(aValue);
            }
            RefreshDerivedFeatures();
            return LxResult();
        });

    // These features are fixed while the stream is enabled, so the layout of the blocks cannot
    // change under buffers already queued. "SourceSelector" and "TestPattern" are left out on
    // purpose of the list and stay writable during streaming.
    for (LxGenParameter* lParameter :
         std::initializer_list<LxGenParameter*>{mWidth, mHeight, mOffsetX, mOffsetY, mPixelFormat, lScanType,
                                                mParameters.Get("DeviceTapGeometry")})
    {
        // The features are made right here, so the dependency and the binding are valid.
        (void)lParameter->SetWritableWhile(lLocked, 0);
    }
}

void DeviceCore::CreateAcquisitionFeatures()
{
    LxGenEnum* lMode = mParameters.AddEnum("AcquisitionMode", kAcquisitionControl);
    lMode->AddEntry("Continuous", static_cast<int64_t>(AcquisitionMode::Continuous));
    lMode->AddEntry("SingleFrame", static_cast<int64_t>(AcquisitionMode::SingleFrame));
    lMode->AddEntry("MultiFrame", static_cast<int64_t>(AcquisitionMode::MultiFrame));
    lMode->AddEntry("SingleFrameReadout", static_cast<int64_t>(AcquisitionMode::SingleFrameReadout));
    lMode->AddEntry("MultiFrameReadout", static_cast<int64_t>(AcquisitionMode::MultiFrameReadout));
    // StartAcquisition turns the mode and the frame count into mFrameTarget. Writing either one
    // during an acquisition therefore changes the next acquisition, not the running one.
    lMode->SetWriteHook(StoreUnder<int64_t>(mMutex, mMode));

    LxGenInteger* lCount = mParameters.AddInteger("AcquisitionFrameCount", kAcquisitionControl, mFrameCount,
                                                  1, std::numeric_limits<int32_t>::max());
    lCount->SetWriteHook(StoreUnder<int64_t>(mMutex, mFrameCount));

    // The lower limit also keeps the period that TakeBlock computes, 1e6 / rate, finite: it runs
    // from 1000 us at 1000 Hz to 10000000 us at 0.1 Hz. A new rate does not move a due time
    // already set; it counts from the next block taken.
    LxGenFloat* lRate = mParameters.AddFloat("AcquisitionFrameRate", kAcquisitionControl,
                                             mSettings.mFrameRate, 0.1, 1000.0, "Hz", 2);
    lRate->SetWriteHook(StoreUnder<double>(mMutex, mSettings.mFrameRate));

    LxGenCommand* lStart = mParameters.AddCommand("AcquisitionStart", kAcquisitionControl);
    lStart->SetExecuteHook([this]() { return StartAcquisition(); });
    LxGenCommand* lStop = mParameters.AddCommand("AcquisitionStop", kAcquisitionControl);
    lStop->SetExecuteHook(
        [this]()
        {
            StopAcquisition();
            return LxResult();
        });

    // Frame-start triggers: with "TriggerMode" On, each "TriggerSoftware"
    // while acquiring sends one frame at once, and nothing else is sent.
    LxGenEnum* lTriggerSelector = mParameters.AddEnum("TriggerSelector", kAcquisitionControl);
    lTriggerSelector->AddEntry("FrameStart", 0);
    LxGenEnum* lTriggerMode = mParameters.AddEnum("TriggerMode", kAcquisitionControl);
    lTriggerMode->AddEntry("Off", 0);
    lTriggerMode->AddEntry("On", 1);
    lTriggerMode->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mTriggerMode = aValue != 0;
                // Triggers still pending are dropped on a write of either value, so none left over
                // from before the switch sends a block later. The stream has to be woken because
                // with triggers on it was given no time to wait for, and would otherwise not
                // notice that blocks are due again.
                mPendingTriggers = 0;
            }
            WakeStream();
            return LxResult();
        });
    LxGenEnum* lTriggerSource = mParameters.AddEnum("TriggerSource", kAcquisitionControl);
    lTriggerSource->AddEntry("Software", 0);
    LxGenCommand* lTriggerSoftware = mParameters.AddCommand("TriggerSoftware", kAcquisitionControl);
    lTriggerSoftware->SetExecuteHook(
        [this]()
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                // A camera ignores a trigger while it does not acquire.
                if (!mTriggerMode || !mAcquiring)
                {
                    return LxResult();
                }
                // Triggers are counted, not merged: three commands before the stream's thread gets
                // to look give three blocks, one for each TakeBlock that succeeds.
                ++mPendingTriggers;
            }
            WakeStream();
            return LxResult();
        });

    LxGenEnum* lDelivery = mParameters.AddEnum("FrameDelivery", kAcquisitionControl);
    lDelivery->AddEntry("RealTime", static_cast<int64_t>(FrameDelivery::RealTime));
    lDelivery->AddEntry("AsFastAsQueued", static_cast<int64_t>(FrameDelivery::AsFastAsQueued));
    lDelivery->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.mDelivery = static_cast<FrameDelivery>(aValue);
            }
            // A stream sleeping until the next real-time due date would otherwise sleep on,
            // although a queued buffer is now enough for a block; in the other direction it may be
            // waiting with no due date at all.
            WakeStream();
            return LxResult();
        });
}

void DeviceCore::CreateTransportFeatures()
{
    LxGenParameter* lLocked = mParameters.Get("TLParamsLocked");

    // The 0 is replaced as soon as the constructor calls RefreshDerivedFeatures, which computes
    // the size from the settings.
    mPayloadSize = mParameters.AddInteger("PayloadSize", kTransportLayerControl, 0);
    mPayloadSize->SetAccess(LxGenAccessReadOnly);

    LxGenEnum* lForm = mParameters.AddEnum("PayloadForm", kTransportLayerControl);
    lForm->AddEntry("Image", static_cast<int64_t>(PayloadForm::Image));
    lForm->AddEntry("ChunkData", static_cast<int64_t>(PayloadForm::ChunkData));
    lForm->AddEntry("MultiPart", static_cast<int64_t>(PayloadForm::MultiPart));
    lForm->AddEntry("H264", static_cast<int64_t>(PayloadForm::H264));
    lForm->SetWriteHook(
        [this](int64_t aValue)
        {
            const PayloadForm lNewForm = static_cast<PayloadForm>(aValue);
            if (lNewForm == PayloadForm::H264)
            {
                // H.264 is accepted only if an encoder can be made for source 0, whichever source
                // is selected; the encoder made here is a trial and is discarded at once. The
                // settings are copied first so that creating it does not hold mMutex and keep
                // TakeBlock waiting. On failure the previous payload form stays.
                SourceSettings lSource;
                double lRate = 0.0;
                {
                    std::lock_guard<std::mutex> lLock(mMutex);
                    lSource = mSettings.mSources[0];
                    lRate = mSettings.mFrameRate;
                }
                if (!CreateVirtualH264Encoder(lSource.mWidth, lSource.mHeight, lRate))
                {
                    return LxResult(LxResult::NOT_SUPPORTED,
                                    "No H.264 encoder is available for this image size");
                }
            }
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.mPayloadForm = lNewForm;
            }
            RefreshDerivedFeatures();
            return LxResult();
        });
    // The features are made right here, so the dependency and the binding are valid.
    (void)lForm->SetWritableWhile(lLocked, 0);

    LxGenEnum* lExtended = mParameters.AddEnum("GevGVSPExtendedIDMode", kTransportLayerControl);
    lExtended->AddEntry("Off", 0);
    lExtended->AddEntry("On", 1);
    lExtended->SetWriteHook(
        [this](int64_t aValue)
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mSettings.mExtendedIDs = aValue != 0;
            // Going back to 16-bit IDs may leave the counter out of range: a next ID of 70000
            // exceeds 65535, so numbering restarts at 1. An ID that still fits is kept.
            if (mNextBlockID > LxLastBlockID(mSettings.mExtendedIDs))
            {
                mNextBlockID = 1;
            }
            return LxResult();
        });
    // The features are made right here, so the dependency and the binding are valid.
    (void)lExtended->SetWritableWhile(lLocked, 0);

    LxGenInteger* lPacketSize =
        mParameters.AddInteger("GevSCPSPacketSize", kTransportLayerControl, mSettings.mPacketSize, 576, 9000);
    lPacketSize->SetWriteHook(StoreUnder<int64_t>(mMutex, mSettings.mPacketSize));
    // The features are made right here, so the dependency and the binding are valid.
    (void)lPacketSize->SetWritableWhile(lLocked, 0);
}

void DeviceCore::CreateChunkFeatures()
{
    LxGenParameter* lLocked = mParameters.Get("TLParamsLocked");

    LxGenBoolean* lActive = mParameters.AddBoolean("ChunkModeActive", kChunkDataControl, false);
    lActive->SetWriteHook(
        [this](bool aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.mChunkModeActive = aValue;
            }
            RefreshDerivedFeatures();
            return LxResult();
        });
    // The features are made right here, so the dependency and the binding are valid.
    (void)lActive->SetWritableWhile(lLocked, 0);

    LxGenEnum* lSelector = mParameters.AddEnum("ChunkSelector", kChunkDataControl);
    // The index of a name is both the value kept in mSelectedChunk and the bit number in
    // mChunkEnableMask, so the order has to agree with the item constants such as kChunkImage.
    static constexpr const char* kItems[kChunkItemCount] = {
        "Image", "Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "Stride", "Timestamp", "LFSR"};
    for (uint32_t lItem = 0; lItem < kChunkItemCount; ++lItem)
    {
        lSelector->AddEntry(kItems[lItem], lItem);
    }
    lSelector->SetWriteHook(
        [this](int64_t aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                mSelectedChunk = static_cast<uint32_t>(aValue);
            }
            RefreshDerivedFeatures();
            return LxResult();
        });

    mChunkEnable = mParameters.AddBoolean("ChunkEnable", kChunkDataControl, true);
    mChunkEnable->SetWriteHook(
        [this](bool aValue)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                // Enabling the image chunk succeeds without any change, and disabling it is
                // refused. For the others one bit is set or cleared: with "Height" selected, item
                // 2, disabling clears 1 << 2 and turns a mask of 0x1FF into 0x1FB.
                if (mSelectedChunk == kChunkImage)
                {
                    if (!aValue)
                    {
                        return LxResult(LxResult::INVALID_PARAMETER, "The image chunk cannot be disabled");
                    }
                }
                else if (aValue)
                {
                    mSettings.mChunkEnableMask |= 1u << mSelectedChunk;
                }
                else
                {
                    mSettings.mChunkEnableMask &= ~(1u << mSelectedChunk);
                }
            }
            RefreshDerivedFeatures();
            return LxResult();
        });
    // The features are made right here, so the dependency and the binding are valid.
    (void)mChunkEnable->SetWritableWhile(lLocked, 0);

    // Ties a feature to the whole value of one chunk, from its first byte. The length has to match
    // what the chunk carries, 4 bytes for geometry and pixel format and 8 for the timestamp. The
    // image and LFSR chunks have no feature bound to them.
    auto lBind = [](LxGenParameter* aParameter, uint32_t aChunkID, uint32_t aLength)
    {
        LxGenChunkPlace lPlace;
        lPlace.mChunkID = aChunkID;
        lPlace.mOffset = 0;
        lPlace.mLength = aLength;
        lPlace.mByteOrder = LxGenByteOrderBigEndian;
        // The features are made right here, so the dependency and the binding are valid.
        (void)aParameter->BindToChunk(lPlace);
    };
    lBind(mParameters.AddInteger("ChunkWidth", kChunkData, 0), LxVirtualChunkIDWidth, 4);
    lBind(mParameters.AddInteger("ChunkHeight", kChunkData, 0), LxVirtualChunkIDHeight, 4);
    lBind(mParameters.AddInteger("ChunkOffsetX", kChunkData, 0), LxVirtualChunkIDOffsetX, 4);
    lBind(mParameters.AddInteger("ChunkOffsetY", kChunkData, 0), LxVirtualChunkIDOffsetY, 4);
    LxGenEnum* lChunkPixelFormat = mParameters.AddEnum("ChunkPixelFormat", kChunkData);
    for (LxPixelType lType : PatternRenderer::GetSupportedPixelTypes())
    {
        lChunkPixelFormat->AddEntry(LxImage::PixelTypeToString(lType), lType);
    }
    lBind(lChunkPixelFormat, LxVirtualChunkIDPixelFormat, 4);
    lBind(mParameters.AddInteger("ChunkStride", kChunkData, 0), LxVirtualChunkIDStride, 4);
    lBind(mParameters.AddInteger("ChunkTimestamp", kChunkData, 0), LxVirtualChunkIDTimestamp, 8);
}

void DeviceCore::CreateTestFeatures()
{
    // Creates one fault interval, where 0 means never, and stores it in the FrameSettings member
    // aField points to. These features are not locked during streaming, so a new interval applies
    // from the next block, counted from the start of the acquisition and not from the write.
    auto lFault = [this](const char* aName, uint32_t FrameSettings::*aField)
    {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kTestControl, 0, 0, 1000000);
        lParameter->SetWriteHook(
            [this, aField](int64_t aValue)
            {
                // A camera that dropped every block would send nothing at all.
                if (aField == &FrameSettings::mFaultDeviceDrop && aValue == 1)
                {
                    return LxResult(LxResult::INVALID_PARAMETER, "At least every second block must be sent");
                }
                std::lock_guard<std::mutex> lLock(mMutex);
                mSettings.*aField = static_cast<uint32_t>(aValue);
                return LxResult();
            });
    };
    lFault("FaultMissingPacketsInterval", &FrameSettings::mFaultMissingPackets);
    lFault("FaultSkippedBlockIDInterval", &FrameSettings::mFaultSkippedBlockID);
    lFault("FaultDeviceDropInterval", &FrameSettings::mFaultDeviceDrop);
    lFault("FaultResendInterval", &FrameSettings::mFaultResend);
}

// Brings the features that show stored state back in line with it. The state is copied under
// mMutex and the parameters are updated from that copy after the lock is released, so callers must
// not hold the mutex. It runs inside write hooks of features it updates itself, and so relies on
// Update not calling those hooks.
void DeviceCore::RefreshDerivedFeatures()
{
    FrameSettings lSettings;
    uint32_t lSelected = 0;
    bool lChunkEnabled = true;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        lSettings = mSettings;
        lSelected = mSelectedSource;
        // The image chunk counts as enabled whatever its bit says, matching the hook that refuses
        // to disable it.
        lChunkEnabled =
            mSelectedChunk == kChunkImage || (mSettings.mChunkEnableMask & (1u << mSelectedChunk)) != 0;
    }
    const SourceSettings& lSource = lSettings.mSources[lSelected];
    mWidth->Update(lSource.mWidth);
    mHeight->Update(lSource.mHeight);
    mOffsetX->Update(lSource.mOffsetX);
    mOffsetY->Update(lSource.mOffsetY);
    // The maximum follows the offset: OffsetX 96 gives WidthMax 4000, the largest Width the
    // geometry hook then accepts.
    mWidthMax->Update(kSensorWidth - lSource.mOffsetX);
    mHeightMax->Update(kSensorHeight - lSource.mOffsetY);
    mPixelFormat->Update(lSource.mPixelType);
    mTestPattern->Update(static_cast<int64_t>(lSource.mPattern));
    mChunkEnable->Update(lChunkEnabled);
    mPayloadSize->Update(PayloadWriter::GetPayloadSize(lSettings));
}

LxResult DeviceCore::Connect()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mConnected)
    {
        return LxResult(LxResult::ALREADY_OPEN, "The device is connected already");
    }
    mConnected = true;
    return LxResult();
}

LxResult DeviceCore::Disconnect()
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mConnected)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The device is not connected");
        }
        // mStream is kept, so the stream stays attached and gets nothing because TakeBlock tests
        // mConnected. After a new Connect the same stream can go on, but acquisition has to be
        // started again.
        mConnected = false;
        mAcquiring = false;
    }
    WakeStream();
    return LxResult();
}

bool DeviceCore::IsConnected() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mConnected;
}

LxStreamKind DeviceCore::GetStreamKind() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mKind;
}

LxResult DeviceCore::SetNextBlockID(uint64_t aBlockID)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    // The upper bound depends on the ID mode: 65536 is refused with 16-bit IDs and accepted with
    // extended ones. AttachStream resets the counter to 1, so a value set before a stream opens is
    // lost.
    if (aBlockID == 0 || aBlockID > LxLastBlockID(mSettings.mExtendedIDs))
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        "Block IDs run from 1 to 65535, or to 2^64-1 when extended");
    }
    mNextBlockID = aBlockID;
    return LxResult();
}

// Tests and registration happen under one lock, so two streams opening at once cannot both
// succeed. Acquisition may already be running; in real-time delivery the first TakeBlock then
// finds its due time in the past and sends a block at once.
LxResult DeviceCore::AttachStream(StreamCore& aStream, LxStreamKind aKind)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (!mConnected)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The device is not connected");
    }
    if (aKind != mKind)
    {
        return LxResult(LxResult::NOT_SUPPORTED, "The device serves streams of another kind (DeviceTLType)");
    }
    if (mStream != nullptr)
    {
        return LxResult(LxResult::ALREADY_OPEN, "A stream is open on the device already");
    }
    mStream = &aStream;
    mNextBlockID = 1;
    return LxResult();
}

void DeviceCore::DetachStream(StreamCore& aStream)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    // The comparison keeps a stream that is no longer attached, or never was, from detaching
    // another one.
    if (mStream == &aStream)
    {
        mStream = nullptr;
    }
}

LxResult DeviceCore::StartAcquisition()
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mConnected)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The device is not connected");
        }
        // Starting a running acquisition succeeds and changes nothing; in particular the counters
        // below are not reset.
        if (mAcquiring)
        {
            return LxResult();
        }
        switch (mMode)
        {
        case AcquisitionMode::SingleFrame:
        case AcquisitionMode::SingleFrameReadout:
            mFrameTarget = 1;
            break;
        case AcquisitionMode::MultiFrame:
        case AcquisitionMode::MultiFrameReadout:
            mFrameTarget = mFrameCount;
            break;
        case AcquisitionMode::Continuous:
        default:
            // 0 means no limit: TakeBlock ends an acquisition by count only when the target is
            // above 0.
            mFrameTarget = 0;
            break;
        }
        mAcquiring = true;
        mPendingTriggers = 0;
        // mBlocksSent counts the blocks that got an ID, while mBlockSequence also counts those the
        // device drops. Setting the due time to now makes the first block due immediately.
        // mNextBlockID is left alone, so IDs run on from one acquisition to the next while the
        // stream stays open.
        mBlocksSent = 0;
        mBlockSequence = 0;
        mNextDueUs = double(NowUs());
    }
    WakeStream();
    return LxResult();
}

void DeviceCore::StopAcquisition()
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mAcquiring = false;
    }
    WakeStream();
}

// Callers release mMutex before calling this. Holding it across Wake keeps the pointer valid,
// since neither DetachStream nor the destructor can clear mStream meanwhile.
void DeviceCore::WakeStream()
{
    // The stream's lock is taken under ours; the stream never calls us while
    // it holds its own.
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mStream != nullptr)
    {
        mStream->Wake();
    }
}

// Called with mMutex held. It hands out the current ID and moves the counter on; with 16-bit IDs,
// 65535 is followed by 1.
uint64_t DeviceCore::TakeBlockID()
{
    const uint64_t lID = mNextBlockID;
    mNextBlockID = LxNextBlockID(lID, mSettings.mExtendedIDs);
    return lID;
}

// Called by the attached stream to ask for its next block. True means aPlan describes a block,
// which may be one the device dropped. False means there is none now: aWaitUs is then the time in
// microseconds until one is due, or -1 when no time is known and only an event, such as a wake or
// a queued buffer, can change the answer.
bool DeviceCore::TakeBlock(StreamCore& aStream, int64_t aNowUs, bool aHaveBuffer, BlockPlan& aPlan,
                           int64_t& aWaitUs)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    aWaitUs = -1;
    if (!mConnected || !mAcquiring || mStream != &aStream)
    {
        return false;
    }
    const double lPeriodUs = 1e6 / mSettings.mFrameRate;
    // A block carries the time it was due, not the time the stream asked for it, so timestamps
    // stay evenly spaced when the thread runs late.
    double lBlockTimeUs = mNextDueUs;
    if (mTriggerMode)
    {
        if (mPendingTriggers == 0)
        {
            return false;
        }
        --mPendingTriggers;
        // A triggered block is stamped with the present time and goes out regardless of the frame
        // rate, the delivery mode and whether a buffer is queued. mNextDueUs stays where it was.
        lBlockTimeUs = double(aNowUs);
    }
    else if (mSettings.mDelivery == FrameDelivery::RealTime)
    {
        if (double(aNowUs) < mNextDueUs)
        {
            // The wait is at least 1, so that a remainder of 0.4 us is not truncated to 0.
            aWaitUs = std::max<int64_t>(1, static_cast<int64_t>(mNextDueUs - double(aNowUs)));
            return false;
        }
        // The period is added to the due time and not to the present, so small delays do not add
        // up. At 50 Hz a block due at 1000000 and taken at 1000400 puts the next at 1020000. Taken
        // at 1025000, that time has passed, and the next becomes due at 1025000. aHaveBuffer is
        // not consulted here: the block is used up either way.
        mNextDueUs += lPeriodUs;
        // A stream more than a period behind (a busy machine) goes on from
        // now rather than sending a burst of late blocks.
        if (mNextDueUs <= double(aNowUs))
        {
            mNextDueUs = double(aNowUs);
        }
    }
    else
    {
        // The queued buffer is the only clock here. Due times still advance by one period for each
        // block, so at 100 Hz blocks are stamped 10000 us apart however quickly they are taken.
        if (!aHaveBuffer)
        {
            return false;
        }
        mNextDueUs += lPeriodUs;
    }

    // The sequence starts at 1 in each acquisition and includes dropped blocks. A fault interval
    // of 3 therefore strikes blocks 3, 6, 9 and so on, and several faults can fall on the same
    // block.
    const uint64_t lSequence = ++mBlockSequence;
    auto lFault = [lSequence](uint32_t aInterval) { return aInterval != 0 && lSequence % aInterval == 0; };
    aPlan = BlockPlan();
    aPlan.mSettings = mSettings;
    const bool lInterlaced = PayloadWriter::IsInterlaced(mSettings);
    // In interlaced scan two blocks share a frame: sequence 1 and 2 are frame 0 with fields 1 and
    // 2, and sequence 3 is frame 1 with field 1. In progressive scan sequence 3 is frame 2 with
    // field 0.
    aPlan.mFrameIndex = lInterlaced ? (lSequence - 1) / 2 : lSequence - 1;
    aPlan.mField = lInterlaced ? static_cast<uint32_t>((lSequence - 1) % 2 + 1) : 0;
    aPlan.mTimeUs = static_cast<uint64_t>(lBlockTimeUs);
    // Nanoseconds since the device was created, never below 0. The fraction is cut before the
    // multiplication, so 2500.7 us becomes 2500000 ns.
    aPlan.mTimestamp = static_cast<uint64_t>(std::max(0.0, lBlockTimeUs - double(mEpochUs))) * 1000u;
    if (lFault(mSettings.mFaultDeviceDrop))
    {
        // A dropped block returns before it takes an ID or counts as sent, so the IDs show no gap
        // and a counted acquisition still delivers its full number. With a target of 3 and a drop
        // interval of 2, blocks 1, 3 and 5 are sent and 2 and 4 are dropped.
        aPlan.mDeviceDropped = true;
        return true;
    }
    if (lFault(mSettings.mFaultSkippedBlockID))
    {
        // The block before this one is lost on the way: its ID never arrives.
        TakeBlockID();
    }
    // With the counter at 7, a skipped ID uses up 7 and this block carries 8. The skipped one does
    // not count towards mBlocksSent.
    aPlan.mBlockID = TakeBlockID();
    aPlan.mMissingPackets = lFault(mSettings.mFaultMissingPackets);
    aPlan.mResend = lFault(mSettings.mFaultResend);
    ++mBlocksSent;
    // The block that reaches the target is still returned; the next call finds mAcquiring false.
    // No wake is needed, because the caller is the stream itself.
    if (mFrameTarget > 0 && mBlocksSent >= mFrameTarget)
    {
        mAcquiring = false;
    }
    return true;
}

} // namespace LxVirtualCameraLib
