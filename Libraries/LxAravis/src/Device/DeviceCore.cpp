/*
 * Opens one camera through Aravis and keeps the device, its feature tree and its identity together
 * under one recursive lock. Connect resolves the ID, opens the device and has its description
 * checked, and only then builds the feature tree and fills in the identity. Release is the common
 * teardown after a failed build, on Disconnect and on destruction. Calls that need the open camera
 * go through WithDevice, which fails when there is none. The loss of the control channel arrives
 * on another thread and travels through an atomic flag alone.
 */
#include "Device/DeviceCore.h"

#include "Features/DescriptionCheck.h"

#include <chrono>

#include <arpa/inet.h>

namespace LxAravisLib
{

namespace
{

std::string StringFeature(ArvDevice* aDevice, const char* aName)
{
    // The node is looked up first, so a feature the camera lacks gives an empty string without a
    // read; a failed read gives an empty string too, and neither stops the connect.
    if (arv_device_get_feature(aDevice, aName) == nullptr)
    {
        return std::string();
    }
    ErrorSlot lError;
    const char* lValue = arv_device_get_string_feature_value(aDevice, aName, lError.Out());
    return !lError && lValue != nullptr ? std::string(lValue) : std::string();
}

std::string DeviceAddress(ArvDevice* aDevice)
{
    if (!ARV_IS_GV_DEVICE(aDevice))
    {
        return std::string();
    }
    GSocketAddress* lSocket = arv_gv_device_get_device_address(ARV_GV_DEVICE(aDevice));
    if (lSocket == nullptr || !G_IS_INET_SOCKET_ADDRESS(lSocket))
    {
        return std::string();
    }
    // The text is newly allocated by GLib, so it is copied before g_free releases it.
    gchar* lText = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(lSocket)));
    std::string lAddress = lText != nullptr ? lText : "";
    g_free(lText);
    return lAddress;
}

// What Aravis is asked to open for a connection ID, or why it cannot be.
LxResult ResolveConnection(const std::string& aConnectionID, std::string& aTarget)
{
    static const std::string kGev = "gev://";
    static const std::string kU3v = "u3v://";
    // rfind from position 0 can match only at the start, which makes it a prefix test that never
    // scans the rest of the ID.
    if (aConnectionID.rfind(kGev, 0) == 0)
    {
        aTarget = aConnectionID.substr(kGev.size());
        if (!IsIPv4Address(aTarget))
        {
            return LxResult(LxResult::INVALID_PARAMETER,
                            LxString("'" + aConnectionID + "' is not gev:// followed by an IPv4 address"));
        }
        return LxResult();
    }
    if (aConnectionID.rfind(kU3v, 0) == 0)
    {
        aTarget = aConnectionID.substr(kU3v.size());
        if (aTarget.empty())
        {
            return LxResult(LxResult::INVALID_PARAMETER,
                            LxString("'" + aConnectionID + "' is not u3v:// followed by a serial number"));
        }
        return LxResult();
    }
    if (aConnectionID.empty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The camera's ID is empty.");
    }
    // Whatever has no known prefix, such as a device ID or a bare address, goes to Aravis
    // unchanged.
    aTarget = aConnectionID;
    return LxResult();
}

// Reading every feature at connect takes a second or two; a camera that
// takes longer than this is refused instead of holding the connect.
constexpr std::chrono::seconds kConnectReadLimit(60);

} // namespace

bool IsIPv4Address(const std::string& aText)
{
    // inet_pton accepts only the full form of four decimal numbers; host names and shortened forms
    // do not return 1.
    in_addr lAddress{};
    return inet_pton(AF_INET, aText.c_str(), &lAddress) == 1;
}

DeviceCore::DeviceCore() = default;

DeviceCore::~DeviceCore()
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    Release();
}

// Until the description has passed its check the device is held in a local only, so an early
// return leaves the members, the last connection's tree included, as they were.
LxResult DeviceCore::Connect(const std::string& aConnectionID)
{
    std::string lTarget;
    LxResult lResult = ResolveConnection(aConnectionID, lTarget);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    if (mDevice)
    {
        return LxResult(LxResult::ALREADY_OPEN, "The device is connected already.");
    }
    ErrorSlot lError;
    ObjectRef<ArvDevice> lDevice;
    {
        // Taken while mMutex is held and kept for the open alone. Code that needs both locks has
        // to take them in this order, or two threads can block each other.
        std::lock_guard<std::mutex> lSystem(AravisSystemMutex());
        lDevice = ObjectRef<ArvDevice>(arv_open_device(lTarget.c_str(), lError.Out()));
    }
    if (!lDevice)
    {
        const std::string lWhat = "no camera answers as '" + aConnectionID + "'";
        return lError ? ErrorResult(lError.Get(), lWhat) : LxResult(LxResult::NOT_FOUND, LxString(lWhat));
    }
    // GigE Vision lets a program without the control channel read: the
    // camera is then open for reading only.
    const bool lReadOnly = ARV_IS_GV_DEVICE(lDevice.Get()) && !arv_gv_device_is_controller(ARV_GV_DEVICE(lDevice.Get()));
    // Aravis follows the description wherever it leads: it is checked
    // before any of its nodes is read.
    size_t lXmlSize = 0;
    const char* lXml = arv_device_get_genicam_xml(lDevice.Get(), &lXmlSize);
    lResult = CheckDescription(lXml, lXmlSize);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // The camera's description is enforced by Aravis too, not only by the
    // parameter array.
    arv_device_set_range_check_policy(lDevice.Get(), ARV_RANGE_CHECK_POLICY_ENABLE);
    arv_device_set_access_check_policy(lDevice.Get(), ARV_ACCESS_CHECK_POLICY_ENABLE);

    mDevice = std::move(lDevice);
    // Cleared before the handler is connected: the other way round, a loss signalled in between
    // would be wiped out.
    mControlLost.store(false);
    mControlLostHandler = g_signal_connect(mDevice.Get(), "control-lost", G_CALLBACK(&DeviceCore::OnControlLost), this);
    // The old tree is set aside rather than destroyed, so that an array GetParameters gave out
    // earlier stays valid. Each reconnect adds one tree to mRetired, and they live as long as this
    // object.
    if (mTree)
    {
        mRetired.push_back(std::move(mTree));
    }
    mReadOnly.store(lReadOnly);
    mTree = std::make_unique<FeatureTree>(mMutex, mDevice.Get(), lReadOnly);
    // The limit is passed as a point in time, not a duration, so it can bound the build as a whole
    // instead of each read.
    lResult = mTree->Build(std::chrono::steady_clock::now() + kConnectReadLimit);
    if (lResult.IsFailure())
    {
        // The device is given up, but the detached tree stays in mTree, where the next Connect
        // finds and retires it.
        Release();
        return lResult;
    }

    ArvDevice* lArv = mDevice.Get();
    mInfo = LxDeviceInfo();
    mInfo.mVendor = StringFeature(lArv, "DeviceVendorName");
    mInfo.mModel = StringFeature(lArv, "DeviceModelName");
    std::string lSerial = StringFeature(lArv, "DeviceSerialNumber");
    // A camera without a readable DeviceSerialNumber is identified by its DeviceID instead.
    mInfo.mSerialNumber = lSerial.empty() ? StringFeature(lArv, "DeviceID") : lSerial;
    mInfo.mUserName = StringFeature(lArv, "DeviceUserID");
    mInfo.mTransport = ARV_IS_GV_DEVICE(lArv) ? LxTransportType::GigEVision : LxTransportType::USB3Vision;
    mInfo.mAddress = DeviceAddress(lArv);
    mInfo.mID = mInfo.mVendor.GetString() + "-" + mInfo.mModel.GetString() + "-" + mInfo.mSerialNumber.GetString();
    return LxResult();
}

// The caller holds mMutex. Without a device this does nothing, so the destructor may call it after
// a Disconnect. The handler is disconnected first because its user data is a bare pointer to this
// object. mTree and mInfo keep their contents.
void DeviceCore::Release()
{
    if (!mDevice)
    {
        return;
    }
    if (mControlLostHandler != 0)
    {
        g_signal_handler_disconnect(mDevice.Get(), mControlLostHandler);
        mControlLostHandler = 0;
    }
    if (mTree)
    {
        // The tree was built on the raw device pointer, so it has to let go before the reference
        // is dropped.
        mTree->Detach();
    }
    mDevice.Reset();
}

LxResult DeviceCore::Disconnect()
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    if (!mDevice)
    {
        return LxResult(LxResult::NOT_CONNECTED, "The device is not connected.");
    }
    Release();
    return LxResult();
}

bool DeviceCore::IsConnected() const
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    // After a lost control channel mDevice is still set: this returns false, yet Connect answers
    // ALREADY_OPEN until Disconnect has been called.
    return mDevice && !mControlLost.load();
}

LxGenParameterArray& DeviceCore::GetParameters()
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    // The reference outlives the lock because no tree is destroyed before this object. After a
    // Disconnect it is still the array of the last connection.
    return mTree ? mTree->GetParameters() : mNoFeatures;
}

LxStreamKind DeviceCore::GetStreamKind() const
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    // mInfo survives Release, so after a Disconnect this still answers for the last camera;
    // callers that need a live one check IsConnected first.
    return mInfo.mTransport == LxTransportType::USB3Vision ? LxStreamKindU3V : LxStreamKindGEV;
}

LxDeviceInfo DeviceCore::GetInfo() const
{
    std::lock_guard<std::recursive_mutex> lLock(mMutex);
    return mDevice ? mInfo : LxDeviceInfo();
}

LxResult DeviceCore::SetTransportLocked(bool aLocked)
{
    FeatureTree* lTree = nullptr;
    const LxResult lResult = WithDevice([&](ArvDevice* aDevice) {
        if (aLocked)
        {
            ErrorSlot lError;
            // Read before the lock is written. A failed read, a size of zero or less, or one
            // beyond 32 bits is remembered as 0; unlocking leaves the remembered size alone.
            const gint64 lSize = arv_device_get_integer_feature_value(aDevice, "PayloadSize", lError.Out());
            mLockedPayloadSize.store(!lError && lSize > 0 && lSize <= gint64(UINT32_MAX) ? uint32_t(lSize) : 0);
        }
        // Fetched before the feature is looked up, so the refresh below also runs for a camera
        // without "TLParamsLocked". The pointer stays usable after the lock is released, since
        // trees are retired and not deleted.
        lTree = mTree.get();
        ArvGcNode* lNode = arv_device_get_feature(aDevice, "TLParamsLocked");
        if (lNode == nullptr)
        {
            return LxResult(); // nothing to lock on this camera
        }
        ErrorSlot lError;
        // Descriptions may model the feature as an integer or as a boolean, and each kind has its
        // own setter.
        if (ARV_IS_GC_INTEGER(lNode))
        {
            arv_gc_integer_set_value(ARV_GC_INTEGER(lNode), aLocked ? 1 : 0, lError.Out());
        }
        else if (ARV_IS_GC_BOOLEAN(lNode))
        {
            arv_gc_boolean_set_value(ARV_GC_BOOLEAN(lNode), aLocked ? TRUE : FALSE, lError.Out());
        }
        return lError ? ErrorResult(lError.Get(), "the camera refused \"TLParamsLocked\"") : LxResult();
    });
    if (lResult.IsOK() && lTree != nullptr)
    {
        // Told with the lock released: the sinks of what the lock changes
        // run now.
        lTree->RefreshAfter("TLParamsLocked");
    }
    return lResult;
}

ArvStream* DeviceCore::CreateStream(ArvStreamCallback aCallback, void* aUserData, ReceivePath aPath,
                                     LxResult& aResult)
{
    ArvStream* lStream = nullptr;
    // Refused up front, before the device is touched, so the caller gets the reason rather than an
    // error from Aravis.
    if (mReadOnly.load())
    {
        aResult = LxResult(LxResult::ACCESS_DENIED,
                           "another program controls the camera, which is open for reading only: it cannot stream");
        return nullptr;
    }
    aResult = WithDevice([&](ArvDevice* aDevice) {
        ErrorSlot lError;
        // The options have to be set before the stream is created, because Aravis picks the socket
        // at that moment. They exist for GigE Vision only, so aPath has no effect on other
        // cameras.
        if (ARV_IS_GV_DEVICE(aDevice))
        {
            // Either socket is guarded by GuardStreamSocket once the
            // stream is made.
            arv_gv_device_set_stream_options(ARV_GV_DEVICE(aDevice), aPath == ReceivePath::PacketSocket
                                                                         ? ARV_GV_STREAM_OPTION_NONE
                                                                         : ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
        }
        // The new stream comes with a reference that passes to the caller, who has to release it.
        lStream = arv_device_create_stream(aDevice, aCallback, aUserData, lError.Out());
        if (lStream == nullptr)
        {
            return lError ? ErrorResult(lError.Get(), "cannot open the camera's stream")
                          : LxResult(LxResult::GENERIC_ERROR, "cannot open the camera's stream");
        }
        return LxResult();
    });
    return lStream;
}

// Taking mMutex here could deadlock: Release holds it while dropping the device, and closing a
// GigE Vision device waits for this thread to end. The loss shows at the next IsConnected.
void DeviceCore::OnControlLost(ArvDevice*, gpointer aUserData)
{
    // Aravis's heartbeat thread: only the flag is set here.
    static_cast<DeviceCore*>(aUserData)->mControlLost.store(true);
}

} // namespace LxAravisLib
