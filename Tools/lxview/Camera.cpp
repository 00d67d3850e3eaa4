/*
 * Opens a camera with its stream, applies the command-line options to it, and renders it as text
 * for messages and listings. Open finds the device through the registered backends and hands back
 * an object only when device and stream are both present, so the other methods use the two without
 * null checks. Configure then turns each option that was given into a named feature and a text
 * value, and these all end in SetFeature, which looks the feature up and lets it parse the text.
 * Failures come back as a false or null result plus a message in aError.
 */
#include "Camera.h"

#include "ResultText.h"

#include <LxSdk/LxGenParameterArray.h>
#include <LxVirtualCamera/LxVirtualDeviceBackend.h>
#ifdef LXVIEW_HAVE_ARAVIS
#include <LxAravis/LxAravisBackend.h>
#include <LxAravis/LxAravisDevice.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace LxView
{

namespace
{

// The entries a value of aEnum may take now, comma-separated.
std::string NumberText(double aValue)
{
    // std::to_chars ignores the locale and writes the shortest text that reads back as the same
    // double: 0.1 gives "0.1", 30.0 gives "30" and 100000.0 gives "1e+05". It adds no terminating
    // zero, so the string is built from the end pointer.
    char lText[64];
    const auto lEnd = std::to_chars(lText, lText + sizeof(lText), aValue).ptr;
    return std::string(lText, lEnd);
}

// The names of an enumeration's entries that can be selected now.
std::vector<std::string> AvailableEntries(const LxGenEnum& aEnum)
{
    std::vector<std::string> lNames;
    int64_t lCount = 0;
    // If the count cannot be read the list is empty, which SetFeature takes as having no entries
    // to suggest.
    if (!aEnum.GetEntriesCount(lCount).IsOK())
    {
        return lNames;
    }
    for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        const LxGenEnumEntry* lEntry = nullptr;
        LxString lName;
        // The order of the tests matters: lEntry is still null until GetEntryByIndex has
        // succeeded. An entry that fails any test is left out, and the others are still collected.
        if (aEnum.GetEntryByIndex(lIndex, &lEntry).IsOK() && lEntry->IsAvailable() && lEntry->GetName(lName).IsOK())
        {
            lNames.push_back(lName.GetString());
        }
    }
    return lNames;
}

bool EqualIgnoringCase(const std::string& aLeft, const std::string& aRight)
{
    // The sizes are compared first because this form of std::equal reads as many characters from
    // aRight as aLeft has, which would run past the end of a shorter aRight.
    return aLeft.size() == aRight.size() &&
           std::equal(aLeft.begin(), aLeft.end(), aRight.begin(), [](unsigned char aA, unsigned char aB) {
               // The parameters are unsigned char because std::tolower is undefined for negative
               // values, which a plain char can hold for non-ASCII text.
               return std::tolower(aA) == std::tolower(aB);
           });
}

} // namespace

// Gives the entry's own spelling for a value typed in another case: with "Mono8" in the list,
// "mono8" becomes "Mono8". An exact match wins over any other. Text with no match, or with two
// that differ only in case, is returned unchanged.
std::string MatchEntry(const std::vector<std::string>& aEntries, const std::string& aValue)
{
    if (std::find(aEntries.begin(), aEntries.end(), aValue) != aEntries.end())
    {
        return aValue;
    }
    // Points into aEntries, which stays unchanged for the whole call. A second hit is recognised
    // by this no longer being null.
    const std::string* lMatch = nullptr;
    for (const std::string& lEntry : aEntries)
    {
        if (EqualIgnoringCase(lEntry, aValue))
        {
            if (lMatch != nullptr)
            {
                return aValue; // ambiguous: the camera refuses the text as given
            }
            lMatch = &lEntry;
        }
    }
    return lMatch != nullptr ? *lMatch : aValue;
}

std::string JoinEntries(const std::vector<std::string>& aEntries)
{
    std::string lText;
    for (const std::string& lEntry : aEntries)
    {
        // The separator depends on the text so far, so none precedes the first name: "A" and "B"
        // give "A, B".
        lText += (lText.empty() ? "" : ", ") + lEntry;
    }
    return lText;
}

// Takes ownership of both objects. Neither may be null, since the destructor and the feature
// lookup dereference them unchecked; the stream may be closed, though.
Camera::Camera(std::unique_ptr<LxDevice> aDevice, std::unique_ptr<LxStream> aStream, const LxDeviceInfo& aInfo)
    : mDevice(std::move(aDevice)), mStream(std::move(aStream)), mInfo(aInfo)
{
}

Camera::~Camera()
{
    // The stream goes first because it was opened on the device and needs the connection to shut
    // down. It may never have been opened, as with a read-only device.
    if (mStream->IsOpen())
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)mStream->Close();
    }
    if (mDevice->IsConnected())
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)mDevice->Disconnect();
    }
}

std::unique_ptr<LxDeviceEnumeration> Camera::CreateEnumeration()
{
    auto lEnumeration = std::make_unique<LxDeviceEnumeration>();
    (void)lEnumeration->AddBackend(LxCreateVirtualDeviceBackend());
#ifdef LXVIEW_HAVE_ARAVIS
    (void)lEnumeration->AddBackend(LxCreateAravisDeviceBackend());
#endif
    return lEnumeration;
}

// Returns null on failure, with the message in aError and the kind in aFailure. Failure::Unknown
// marks an option that names something that cannot be found or used, Failure::Refused any other
// failure, and Failure::None success.
std::unique_ptr<Camera> Camera::Open(const Options& aOptions, std::string& aError, Failure& aFailure)
{
    // Preset so that each early return below counts as refused unless it says otherwise.
    aFailure = Failure::Refused;
    std::unique_ptr<LxDeviceEnumeration> lEnumeration = CreateEnumeration();
    std::unique_ptr<LxDevice> lDevice;
    LxDeviceInfo lInfo;
    LxResult lResult = lEnumeration->Open(LxString(aOptions.mDevice), lDevice, &lInfo);
    if (!lResult.IsOK())
    {
        // These two codes are blamed on the text given to --device, so the message names the
        // option; other codes mean the camera could not be opened.
        if (lResult.GetCode() == LxResult::NOT_FOUND || lResult.GetCode() == LxResult::INVALID_PARAMETER)
        {
            aFailure = Failure::Unknown;
            aError = "--device: " + lResult.GetDescription().GetString();
        }
        else
        {
            aError = "cannot open the camera '" + aOptions.mDevice + "' (" + ResultText(lResult) + ")";
        }
        return nullptr;
    }
    // Done before the stream is created, so that the stream is made from a device that already
    // presents the chosen transport.
    if (aOptions.mTransport)
    {
        if (lInfo.mTransport != LxTransportType::Virtual)
        {
            aFailure = Failure::Unknown;
            aError = "--transport: only the virtual camera can present itself as another transport";
            return nullptr;
        }
        static constexpr struct
        {
            const char* mOption;
            const char* mType;
        } kTransports[] = {{"gev", "GigEVision"}, {"u3v", "USB3Vision"}, {"rtp", "RTP"}};
        // Translates the option's word into the feature's entry: "u3v" sets DeviceTLType to
        // "USB3Vision". A word outside the table sets nothing and leaves lResult at the success of
        // the open above.
        for (const auto& lTransport : kTransports)
        {
            if (*aOptions.mTransport == lTransport.mOption)
            {
                lResult = lDevice->GetParameters()->SetEnumValue("DeviceTLType", lTransport.mType);
            }
        }
        if (!lResult.IsOK())
        {
            aError = "the virtual camera refused DeviceTLType (" + ResultText(lResult) + ")";
            return nullptr;
        }
    }
    std::unique_ptr<LxStream> lStream = lDevice->CreateStream();
    // A device without a stream is turned into an error result here, so one check below covers
    // both cases.
    lResult = lStream ? lStream->Open(lDevice.get(), 0) : LxResult(LxResult::NOT_SUPPORTED, "the device has no stream");
    // The test of lStream must stay: forgiving a null stream would build a Camera whose destructor
    // dereferences it.
    if (!lResult.IsOK() && lStream && IsReadOnly(*lDevice))
    {
        // Open for reading: the features can be read, the stream stays closed.
        lResult = LxResult();
    }
    if (!lResult.IsOK())
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)lDevice->Disconnect();
        aError = "cannot open the stream of the camera '" + aOptions.mDevice + "' (" + ResultText(lResult) + ")";
        return nullptr;
    }
    aFailure = Failure::None;
    return std::unique_ptr<Camera>(new Camera(std::move(lDevice), std::move(lStream), lInfo));
}

// Searches the device before the stream, so a device feature hides a stream feature of the same
// name. Returns null when neither has it.
LxGenParameter* Camera::FindFeature(const std::string& aName)
{
    LxGenParameter* lParameter = mDevice->GetParameters()->Get(LxString(aName));
    return lParameter != nullptr ? lParameter : mStream->GetParameters()->Get(LxString(aName));
}

// Sets any feature from text, or runs it if it is a command. The type is checked before each
// static_cast, which does no check of its own.
bool Camera::SetFeature(const std::string& aName, const std::string& aValue, std::string& aError)
{
    LxGenParameter* lParameter = FindFeature(aName);
    if (lParameter == nullptr)
    {
        aError = "the camera has no feature '" + aName + "'";
        return false;
    }
    if (lParameter->GetType() == LxGenTypeCommand)
    {
        // A command has no value: "execute" (or nothing) runs it.
        if (!aValue.empty() && aValue != "execute")
        {
            aError = aName + " is a command: set it to 'execute' (or to nothing) to run it";
            return false;
        }
        const LxResult lResult = static_cast<LxGenCommand&>(*lParameter).Execute();
        if (!lResult.IsOK())
        {
            aError = "the camera refused to execute " + aName + " (" + ResultText(lResult) + ")";
        }
        return lResult.IsOK();
    }
    // The corrected spelling goes to the camera, while aValue is kept for the error message so
    // that users see what they typed.
    std::string lValue = aValue;
    std::vector<std::string> lEntries;
    if (lParameter->GetType() == LxGenTypeEnum)
    {
        lEntries = AvailableEntries(static_cast<LxGenEnum&>(*lParameter));
        lValue = MatchEntry(lEntries, aValue);
    }
    // The feature parses the text itself, so numbers, booleans and enumerations share this one
    // path.
    const LxResult lResult = lParameter->FromString(LxString(lValue));
    if (!lResult.IsOK())
    {
        aError = "the camera refused " + aName + " = '" + aValue + "' (" + ResultText(lResult) + ")";
        if (!lEntries.empty())
        {
            // lEntries is filled only for an enumeration, so other types get no such hint.
            aError += "; valid entries: " + JoinEntries(lEntries);
        }
        double lMin = 0.0;
        double lMax = 0.0;
        const auto* lFloat = lParameter->GetType() == LxGenTypeFloat ? static_cast<LxGenFloat*>(lParameter) : nullptr;
        // The range is added only if both limits can be read, for example "; range 1 to 120".
        if (lFloat != nullptr && lFloat->GetMin(lMin).IsOK() && lFloat->GetMax(lMax).IsOK())
        {
            aError += "; range " + NumberText(lMin) + " to " + NumberText(lMax);
        }
        return false;
    }
    return true;
}

// For options that exist only on some cameras. The check looks at the device alone, not the
// stream, and its message names the option typed rather than just the feature behind it.
bool Camera::SetOptionFeature(const char* aOption, const std::string& aName, const std::string& aValue,
                              std::string& aError)
{
    if (mDevice->GetParameters()->Get(LxString(aName)) == nullptr)
    {
        aError = std::string("--") + aOption + ": this camera has no feature '" + aName +
                 "' (the option is one of the virtual camera's)";
        return false;
    }
    return SetFeature(aName, aValue, aError);
}

// Applies the options that were given and stops at the first failure. Features set before that
// keep their new values; nothing is rolled back.
bool Camera::Configure(const Options& aOptions, std::string& aError)
{
    LxGenParameterArray* lParameters = mDevice->GetParameters();
    // The pixel format first: it can change the size limits.
    if (aOptions.mPixelFormat && !SetFeature("PixelFormat", *aOptions.mPixelFormat, aError))
    {
        return false;
    }
    if (aOptions.mWidth && !SetFeature("Width", std::to_string(*aOptions.mWidth), aError))
    {
        return false;
    }
    if (aOptions.mHeight && !SetFeature("Height", std::to_string(*aOptions.mHeight), aError))
    {
        return false;
    }
    if (aOptions.mFrameRate)
    {
        // Cameras that have this switch commonly accept a rate only while it is on, so it is set
        // first. Where it is missing the step is skipped rather than failing.
        if (lParameters->GetBoolean("AcquisitionFrameRateEnable") != nullptr &&
            !SetFeature("AcquisitionFrameRateEnable", "true", aError))
        {
            return false;
        }
        if (!SetFeature("AcquisitionFrameRate", NumberText(*aOptions.mFrameRate), aError))
        {
            return false;
        }
    }
    if (aOptions.mAcquisitionMode && !SetFeature("AcquisitionMode", *aOptions.mAcquisitionMode, aError))
    {
        return false;
    }
    if (aOptions.mFrameCount && !SetFeature("AcquisitionFrameCount", std::to_string(*aOptions.mFrameCount), aError))
    {
        return false;
    }
    if (aOptions.mChunks && !SetFeature("ChunkModeActive", *aOptions.mChunks ? "true" : "false", aError))
    {
        return false;
    }
    if (aOptions.mPayload)
    {
        static constexpr struct
        {
            const char* mOption;
            const char* mForm;
        } kForms[] = {{"image", "Image"}, {"chunk", "ChunkData"}, {"multipart", "MultiPart"}, {"h264", "H264"}};
        // Maps the option's word to the feature's entry, such as "chunk" to "ChunkData". A word
        // that matches no row changes nothing.
        for (const auto& lForm : kForms)
        {
            if (*aOptions.mPayload == lForm.mOption && !SetOptionFeature("payload", "PayloadForm", lForm.mForm, aError))
            {
                return false;
            }
        }
    }
    if (aOptions.mPattern && !SetOptionFeature("pattern", "TestPattern", *aOptions.mPattern, aError))
    {
        return false;
    }
    if (aOptions.mInterlaced &&
        !SetOptionFeature("interlaced", "ScanType", *aOptions.mInterlaced ? "Interlaced" : "Progressive", aError))
    {
        return false;
    }
    for (const auto& [lFeature, lInterval] : aOptions.mFaults)
    {
        if (!SetOptionFeature("fault", lFeature, std::to_string(lInterval), aError))
        {
            return false;
        }
    }
    // Applied last, so a feature named here overrides a dedicated option: a Width in this list
    // replaces the one set from mWidth above.
    for (const auto& [lName, lValue] : aOptions.mFeatures)
    {
        if (!SetFeature(lName, lValue, aError))
        {
            return false;
        }
    }
    return true;
}

// Builds a one-line summary from the current feature values, such as "640x480 Mono8 at 30.00 FPS,
// Continuous". A feature the camera lacks shows as "?" instead of failing.
std::string Camera::Describe()
{
    LxGenParameterArray* lParameters = mDevice->GetParameters();
    auto lText = [lParameters](const char* aName) {
        const LxGenParameter* lParameter = lParameters->Get(LxString(aName));
        return lParameter != nullptr ? lParameter->ToString().GetString() : std::string("?");
    };
    double lRate = 0.0;
    char lRateText[32] = "?";
    // The rate is read as a number rather than through lText to fix it at two decimals; the "?"
    // remains if it cannot be read.
    if (lParameters->GetFloatValue("AcquisitionFrameRate", lRate).IsOK())
    {
        std::snprintf(lRateText, sizeof(lRateText), "%.2f", lRate);
    }
    std::string lDescription = lText("Width") + "x" + lText("Height") + " " + lText("PixelFormat") + " at " +
                               lRateText + " FPS, " + lText("AcquisitionMode");
    // Real cameras are introduced by vendor, model, serial number and address, and return here
    // without the settings below.
    if (mInfo.mTransport != LxTransportType::Virtual)
    {
        return mInfo.mVendor.GetString() + " " + mInfo.mModel.GetString() + " camera, serial " +
               mInfo.mSerialNumber.GetString() + ", " + LxTransportTypeName(mInfo.mTransport) + " at " +
               mInfo.mAddress.GetString() + (IsReadOnly(*mDevice) ? kReadOnlyText : "") + ": " + lDescription;
    }
    // The virtual camera's own settings.
    for (const char* lOptional : {"DeviceTLType", "PayloadForm", "ScanType", "TestPattern"})
    {
        // Missing settings are left out here, where lText would print "?".
        if (lParameters->Get(LxString(lOptional)) != nullptr)
        {
            lDescription += ", " + lText(lOptional);
        }
    }
    return "virtual camera " + lDescription;
}

std::string Camera::GetConnectionID() const
{
    if (mInfo.mTransport == LxTransportType::USB3Vision)
    {
        return "u3v://" + mInfo.mSerialNumber.GetString();
    }
    // The virtual camera has no address: its ID names it.
    return mInfo.mAddress.GetString().empty() ? mInfo.mID.GetString() : mInfo.mAddress.GetString();
}

bool Camera::IsReadOnly(LxDevice& aDevice)
{
#ifdef LXVIEW_HAVE_ARAVIS
    // The cast gives null for a device of another backend, which therefore counts as writable.
    const auto* lAravis = dynamic_cast<const LxAravisDevice*>(&aDevice);
    return lAravis != nullptr && lAravis->IsReadOnly();
#else
    (void)aDevice;
    return false;
#endif
}

std::string Camera::GetLockedText()
{
    const LxGenParameter* lParameter = mDevice->GetParameters()->Get("TLParamsLocked");
    // A missing feature gives an empty string, which callers can tell apart from a real value.
    return lParameter != nullptr ? lParameter->ToString().GetString() : std::string();
}

// Formats one camera as columns separated by two spaces. An empty field becomes "-" so that the
// columns keep their positions; the user name is added in quotes only when there is one.
std::string CameraListLine(const LxDeviceInfo& aInfo)
{
    auto lOrDash = [](const LxString& aText) { return aText.IsEmpty() ? std::string("-") : aText.GetString(); };
    std::string lLine = lOrDash(aInfo.mID) + "  " + lOrDash(aInfo.mVendor) + "  " + lOrDash(aInfo.mModel) +
                        "  serial " + lOrDash(aInfo.mSerialNumber) + "  " + LxTransportTypeName(aInfo.mTransport) +
                        "  " + lOrDash(aInfo.mAddress);
    if (!aInfo.mUserName.IsEmpty())
    {
        lLine += "  \"" + aInfo.mUserName.GetString() + "\"";
    }
    return lLine;
}

} // namespace LxView
