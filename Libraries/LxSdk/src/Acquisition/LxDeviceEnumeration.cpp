/*
 * Keeps a list of the cameras found by the registered backends and opens one of them by whatever
 * name the user gives. Update asks each backend in turn and remembers which one gave each entry.
 * Open first offers the name to the backends directly, and otherwise looks it up in that list and
 * hands the entry's ID to its owner.
 */
#include <LxSdk/LxDeviceEnumeration.h>

#include <string>

namespace
{

// The entry's address in the written forms a user may give for it.
bool MatchesAddress(const LxDeviceInfo& aInfo, const std::string& aName)
{
    if (aInfo.mAddress.IsEmpty())
    {
        return false;
    }
    const std::string& lAddress = aInfo.mAddress.GetString();
    if (aName == lAddress)
    {
        return true;
    }
    switch (aInfo.mTransport)
    {
    case LxTransportType::GigEVision:
        return aName == "gev://" + lAddress;
    case LxTransportType::USB3Vision:
        return aName == "u3v://" + aInfo.mSerialNumber.GetString();
    case LxTransportType::Virtual:
        break;
    }
    return false;
}

} // namespace

const char* LxTransportTypeName(LxTransportType aTransport)
{
    switch (aTransport)
    {
    case LxTransportType::GigEVision:
        return "GigE Vision";
    case LxTransportType::USB3Vision:
        return "USB3 Vision";
    case LxTransportType::Virtual:
        break;
    }
    return "virtual";
}

ILxDeviceBackend::~ILxDeviceBackend() = default;

struct LxDeviceEnumeration::Impl
{
    std::vector<std::unique_ptr<ILxDeviceBackend>> mBackends;
    // The entries of the last update, and the backend that gave each.
    std::vector<LxDeviceInfo> mDevices;
    // Runs parallel to mDevices, index for index. The pointers stay good because backends are only
    // added and each sits in its own allocation, so a growing mBackends does not move it.
    std::vector<ILxDeviceBackend*> mOwners;
    bool mUpdated = false;
};

LxDeviceEnumeration::LxDeviceEnumeration() : mImpl(std::make_unique<Impl>()) {}

LxDeviceEnumeration::~LxDeviceEnumeration() = default;

LxResult LxDeviceEnumeration::AddBackend(std::unique_ptr<ILxDeviceBackend> aBackend)
{
    if (!aBackend)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "A device backend cannot be null.");
    }
    mImpl->mBackends.push_back(std::move(aBackend));
    return LxResult();
}

LxResult LxDeviceEnumeration::Update()
{
    mImpl->mDevices.clear();
    mImpl->mOwners.clear();
    mImpl->mUpdated = true;
    LxResult lFirstFailure;
    for (const std::unique_ptr<ILxDeviceBackend>& lBackend : mImpl->mBackends)
    {
        const LxResult lResult = lBackend->Enumerate(mImpl->mDevices);
        // Gives only the entries just appended to this backend: with 2 from the first and 3 from
        // the second, the size goes from 2 to 5 and indices 2 to 4 get the second. Done before the
        // result is looked at, so entries from a failing backend have an owner too.
        mImpl->mOwners.resize(mImpl->mDevices.size(), lBackend.get());
        if (lResult.IsFailure() && lFirstFailure.IsOK())
        {
            lFirstFailure = lResult;
        }
    }
    return lFirstFailure;
}

uint32_t LxDeviceEnumeration::GetCount() const
{
    return static_cast<uint32_t>(mImpl->mDevices.size());
}

const LxDeviceInfo* LxDeviceEnumeration::GetDeviceInfo(uint32_t aIndex) const
{
    // The pointer leads into mDevices, so it holds only until the next Update clears the list.
    return aIndex < mImpl->mDevices.size() ? &mImpl->mDevices[aIndex] : nullptr;
}

LxResult LxDeviceEnumeration::Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo* aInfo)
{
    LxDeviceInfo lInfo;
    for (const std::unique_ptr<ILxDeviceBackend>& lBackend : mImpl->mBackends)
    {
        // The first backend to claim the name decides: its failure is returned without trying the
        // others or the list.
        if (lBackend->ClaimsAddress(aName))
        {
            const LxResult lResult = lBackend->Open(aName, aDevice, lInfo);
            if (lResult.IsOK() && aInfo != nullptr)
            {
                *aInfo = lInfo;
            }
            return lResult;
        }
    }
    // Set by any Update, even a failed or empty one, so a camera that appears later is found in
    // the list only after the caller updates again.
    if (!mImpl->mUpdated)
    {
        // A backend that cannot discover leaves the others' cameras usable.
        (void)Update();
    }
    const std::string& lName = aName.GetString();
    // The ID is unique; the other names may be shared, which is an error
    // rather than a guess.
    using Matcher = bool (*)(const LxDeviceInfo&, const std::string&);
    static constexpr struct
    {
        const char* mWhat;
        Matcher mMatches;
    } kMatchers[] = {
        {"ID", [](const LxDeviceInfo& aEntry, const std::string& aText) { return aEntry.mID.GetString() == aText; }},
        {"serial number",
         [](const LxDeviceInfo& aEntry, const std::string& aText) {
             return !aEntry.mSerialNumber.IsEmpty() && aEntry.mSerialNumber.GetString() == aText;
         }},
        {"address", MatchesAddress},
        {"user name",
         [](const LxDeviceInfo& aEntry, const std::string& aText) {
             return !aEntry.mUserName.IsEmpty() && aEntry.mUserName.GetString() == aText;
         }},
    };
    // Tried in order, and the first kind with a match ends the search: a text that is one camera's
    // serial number and another's user name opens the former.
    for (const auto& lMatcher : kMatchers)
    {
        size_t lFound = mImpl->mDevices.size();
        size_t lMatches = 0;
        for (size_t lIndex = 0; lIndex < mImpl->mDevices.size(); ++lIndex)
        {
            if (lMatcher.mMatches(mImpl->mDevices[lIndex], lName))
            {
                lFound = lMatches++ == 0 ? lIndex : lFound;
            }
        }
        if (lMatches > 1)
        {
            return LxResult(LxResult::INVALID_PARAMETER, LxString(std::to_string(lMatches) + " cameras have the " +
                                                                  lMatcher.mWhat + " '" + lName +
                                                                  "'; open one by its ID"));
        }
        if (lMatches == 1)
        {
            const LxDeviceInfo& lEntry = mImpl->mDevices[lFound];
            const LxResult lResult = mImpl->mOwners[lFound]->Open(lEntry.mID, aDevice, lInfo);
            if (lResult.IsOK() && aInfo != nullptr)
            {
                *aInfo = lInfo;
            }
            return lResult;
        }
    }
    std::string lKnown;
    for (const LxDeviceInfo& lEntry : mImpl->mDevices)
    {
        lKnown += (lKnown.empty() ? "" : ", ") + lEntry.mID.GetString();
    }
    return LxResult(LxResult::NOT_FOUND, LxString("no camera '" + lName + "' (known: " +
                                                  (lKnown.empty() ? std::string("none") : lKnown) + ")"));
}
