#pragma once

#include <LxSdk/LxGenParameterArray.h>

#include <arv.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace LxAravisLib
{

// The features of one connected camera as an LxGenParameterArray, built from
// the camera's GenICam description (Aravis's ArvGc) and kept in step with it.
//
// Values go to and come from the camera through read and write hooks. The
// rest of a feature's state (availability, access, range, increment,
// enumeration entries) is mirrored into the array: read on Build, and read
// again after every write or command made through the array for the
// features whose description depends on what was written (found by
// following the description's links: pValue, pMin, pMax, pIsAvailable,
// pIsLocked, pVariable, pIndex, pInvalidator, pSelected, ...). A mirrored
// value that changed is stored with Update, which notifies the feature's
// sinks.
//
// Every call into Aravis holds aMutex (shared by all trees of a device). The
// tree outlives its connection: after Detach its hooks answer NOT_CONNECTED.
class FeatureTree
{
public:
    // aReadOnly: another program controls the camera; every write and
    // command fails with ACCESS_DENIED, reads work.
    FeatureTree(std::recursive_mutex& aMutex, ArvDevice* aDevice, bool aReadOnly);
    ~FeatureTree();
    FeatureTree(const FeatureTree&) = delete;
    FeatureTree& operator=(const FeatureTree&) = delete;

    // Fills the array. Called once, with aMutex held. Each feature is read
    // only while aDeadline has not passed: past it Build stops and fails
    // with TIMEOUT, naming the feature it stopped at.
    LxResult Build(std::chrono::steady_clock::time_point aDeadline);
    // Forgets the device: every hook fails from now on. aMutex held.
    void Detach();

    LxGenParameterArray& GetParameters() { return mParameters; }

    // Reads the state of the features that depend on aNode again (aNode
    // itself included) and mirrors what changed. Takes aMutex for the
    // reading and tells the parameters' sinks without it: call it without
    // holding aMutex unless the call comes from inside a write of the array
    // (whose notifications wait until the write returns).
    void RefreshAfter(ArvGcNode* aNode);
    // The same for the feature of that name; false when there is none.
    bool RefreshAfter(const char* aName);

private:
    struct Feature
    {
        ArvGcFeatureNode* mNode = nullptr;
        LxGenParameter* mParameter = nullptr;
        // Every node the feature's value or state is computed from, the
        // feature's own node included.
        std::set<ArvGcNode*> mInputs;
        // Whether the camera's lock of the feature is a condition of the
        // array (SetWritableWhile) rather than mirrored into its access.
        bool mLockIsCondition = false;
    };

    void AddCategory(ArvGcNode* aCategory, const std::string& aPath, int aDepth);
    void AddFeature(ArvGcFeatureNode* aNode, const std::string& aCategory);
    LxGenParameter* CreateParameter(ArvGcFeatureNode* aNode, const char* aName, const std::string& aCategory);
    void LinkNodes();
    void CollectLinks(ArvGcNode* aNode, ArvGcNode* aOwner);
    void CollectInputs(ArvGcNode* aNode, std::set<ArvGcNode*>& aInputs) const;
    void ConnectLocks();

    // A feature's state as the camera has it now.
    struct State
    {
        const Feature* mFeature = nullptr;
        bool mAvailable = false;
        LxGenAccess mAccess = LxGenAccessReadOnly;
        bool mHasRange = false;
        int64_t mMin = 0;
        int64_t mMax = 0; // an integer's maximum, a string's maximum length
        int64_t mIncrement = 1;
        double mFloatMin = 0.0;
        double mFloatMax = 0.0;
        bool mHasValue = false;
        int64_t mInteger = 0; // integers, enumerations, booleans as 0/1
        double mFloat = 0.0;
        std::string mString;
        // Entry names and whether each is available now.
        std::vector<std::pair<std::string, bool>> mEntries;
    };
    // Reads the state from the camera; aMutex held.
    State ReadState(const Feature& aFeature) const;
    // Mirrors the state into the parameter; aMutex not held, since the
    // parameter may tell its sinks at once.
    void Apply(const State& aState);
    // Runs aCall (with aMutex held) on the connected camera; aWhat begins
    // the description of a failure ("reading \"Width\""). A successful
    // call that wrote aRefresh refreshes what depends on it afterwards.
    template <typename Call>
    LxResult Camera(const std::string& aWhat, ArvGcNode* aRefresh, Call&& aCall);

    std::recursive_mutex& mMutex;
    // Guarded by mMutex; null once detached.
    ArvDevice* mDevice;
    ArvGc* mGenicam;
    LxGenParameterArray mParameters;
    std::vector<Feature> mFeatures;
    // The categories walked already: one that two categories list, or that
    // lists itself, is walked once.
    const bool mReadOnly;
    std::set<ArvGcNode*> mWalkedCategories;
    std::map<ArvGcNode*, size_t> mFeatureOfNode;
    // The nodes each node links to directly (its inputs).
    std::map<ArvGcNode*, std::vector<ArvGcNode*>> mLinks;
    // The nodes a write of a feature stores into: the feature and its pValue chain.
    std::map<ArvGcNode*, std::vector<ArvGcNode*>> mValueLinks;
};

} // namespace LxAravisLib
