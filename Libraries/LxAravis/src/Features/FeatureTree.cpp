/*
 * Turns the camera's GenICam nodes into an array of typed parameters and keeps them in step with
 * the camera. Build walks the categories, then the features outside them, then records which node
 * depends on which, and last reads each feature's state. The hooks given to the parameters go
 * through Camera, which holds the shared mutex and turns GErrors into results. After a write or
 * command succeeds, RefreshAfter re-reads the features that depend on the nodes written. State
 * travels in two halves: ReadState asks Aravis and Apply tells the parameter, so that the second
 * half can run without the lock.
 */
#include "Features/FeatureTree.h"

#include "Glib/GlibSupport.h"

#include <algorithm>
#include <cstring>

namespace LxAravisLib
{

namespace
{

// Deeper category trees than this are taken for a loop in the description.
constexpr int kMaxCategoryDepth = 32;

// Longer strings than any camera has; a register that claims more is refused
// before Aravis allocates for it.
constexpr gint64 kMaxStringLength = gint64(1) << 20;

std::string Quoted(const char* aName)
{
    return std::string("\"") + aName + "\"";
}

// Any mode other than RO and WO, an undefined one included, counts as read-write.
LxGenAccess AccessOf(ArvGcAccessMode aMode)
{
    switch (aMode)
    {
    case ARV_GC_ACCESS_MODE_RO:
        return LxGenAccessReadOnly;
    case ARV_GC_ACCESS_MODE_WO:
        return LxGenAccessWriteOnly;
    default:
        return LxGenAccessReadWrite;
    }
}

// Whether a property links to the node that computes the owner's value or
// state. Ports (every register has one) and a category's features are not
// inputs.
bool IsInputLink(ArvGcPropertyNodeType aType)
{
    // The test works by exclusion, so a property that links to nothing can pass it; CollectLinks
    // drops such a property when its linked node turns out null.
    return aType != ARV_GC_PROPERTY_NODE_TYPE_P_UNKNONW && aType != ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE &&
           aType != ARV_GC_PROPERTY_NODE_TYPE_P_PORT;
}

// A string feature's value. A string register that the camera filled to its
// last byte comes back from Aravis without a terminating zero, so the text
// ends at the register's length at the latest.
// The length is asked first: Aravis allocates what a string register's
// length says before it reads, and a negative or absurd one must not get that
// far.
std::string StringValue(ArvGcString* aNode, GError** aError)
{
    GError* lLengthError = nullptr;
    const gint64 lMax = arv_gc_string_get_max_length(aNode, &lLengthError);
    const bool lBounded = lLengthError == nullptr && lMax > 0;
    // A failed length query does not fail the read: its error is dropped here, and the text is
    // then taken without a bound.
    g_clear_error(&lLengthError);
    if (lMax < 0 || lMax > kMaxStringLength)
    {
        g_set_error(aError, ARV_GC_ERROR, ARV_GC_ERROR_INVALID_LENGTH, "the string's length %" G_GINT64_FORMAT
                    " is not 0 to %" G_GINT64_FORMAT, lMax, kMaxStringLength);
        return std::string();
    }
    const char* lText = arv_gc_string_get_value(aNode, aError);
    if (lText == nullptr)
    {
        return std::string();
    }
    // With a length of 4, the bytes "ABCD" give four characters although no zero follows, while
    // "AB" padded with zeros gives two. strnlen stops at whichever comes first, the zero or the
    // length.
    return lBounded ? std::string(lText, strnlen(lText, static_cast<size_t>(lMax))) : std::string(lText);
}

} // namespace

// The mutex is held by reference and must outlive the tree. Nothing is read from the camera's
// features here; that waits for Build.
FeatureTree::FeatureTree(std::recursive_mutex& aMutex, ArvDevice* aDevice, bool aReadOnly)
    : mMutex(aMutex), mDevice(aDevice), mGenicam(arv_device_get_genicam(aDevice)), mReadOnly(aReadOnly)
{
}

FeatureTree::~FeatureTree() = default;

// The one way from a parameter's hook to the device. aCall gets the place for its GError and runs
// with the mutex held; aWhat starts the text of each failure. aRefresh is null for reads and the
// written node for writes and commands, so it also decides what a read-only tree refuses. A failed
// call returns before the refresh, so the parameters then keep the state they had.
template <typename Call>
LxResult FeatureTree::Camera(const std::string& aWhat, ArvGcNode* aRefresh, Call&& aCall)
{
    if (mReadOnly && aRefresh != nullptr)
    {
        // Writes and commands name the node to refresh after them.
        return LxResult(LxResult::ACCESS_DENIED,
                        LxString(aWhat + ": another program controls the camera, which is open for reading only"));
    }
    {
        // The device is tested under the same lock that covers the call. The lock's block ends
        // before RefreshAfter, which takes the mutex itself and gives it back before it tells the
        // parameters.
        std::lock_guard<std::recursive_mutex> lLock(mMutex);
        if (mDevice == nullptr)
        {
            return LxResult(LxResult::NOT_CONNECTED, LxString(aWhat + ": the camera is not connected"));
        }
        ErrorSlot lError;
        aCall(lError.Out());
        if (lError)
        {
            return ErrorResult(lError.Get(), aWhat);
        }
    }
    if (aRefresh != nullptr)
    {
        RefreshAfter(aRefresh);
    }
    return LxResult();
}

// The order of the steps matters. Root goes first so that features get their full category path,
// and the loose features follow because AddFeature keeps the first place a node was given.
// LinkNodes needs the finished node-to-feature map, ConnectLocks needs the inputs LinkNodes
// collects, and ReadState needs to know which locks have become conditions. A camera without a
// description gives an empty tree and success.
LxResult FeatureTree::Build(std::chrono::steady_clock::time_point aDeadline)
{
    if (mGenicam == nullptr)
    {
        return LxResult();
    }
    AddCategory(arv_gc_get_node(mGenicam, "Root"), "Root", 0);
    ArvDomElement* lDocument = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(mGenicam));
    auto lTopLevel = [lDocument](auto&& aVisit) {
        for (ArvDomNode* lChild = lDocument != nullptr ? arv_dom_node_get_first_child(ARV_DOM_NODE(lDocument)) : nullptr;
             lChild != nullptr; lChild = arv_dom_node_get_next_sibling(lChild))
        {
            if (ARV_IS_GC_FEATURE_NODE(lChild))
            {
                aVisit(lChild, std::string(arv_dom_node_get_node_name(lChild)));
            }
        }
    };
    // Categories that Root does not reach, each under its own name.
    lTopLevel([this](ArvDomNode* aNode, const std::string& aElement) {
        const char* lName = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(aNode));
        if (aElement == "Category" && lName != nullptr)
        {
            AddCategory(ARV_GC_NODE(aNode), lName, 0);
        }
    });
    // Features the description holds outside every category (registers
    // that are features of their own, such as a StringReg, included);
    // formulas and converters stay out: they are how features are computed.
    lTopLevel([this](ArvDomNode* aChild, const std::string& aElement) {
        static const char* const kFeatureElements[] = {"Integer", "Float",  "Enumeration", "Boolean",
                                                       "Command", "String", "IntReg",      "MaskedIntReg",
                                                       "FloatReg", "StringReg"};
        // Each element is compared with a std::string, so the text counts and not the pointer. The
        // comparison is exact, including case.
        if (std::find(std::begin(kFeatureElements), std::end(kFeatureElements), aElement) !=
            std::end(kFeatureElements))
        {
            // The empty category marks a feature that no category lists. Those that the walks
            // above already placed are turned away inside AddFeature.
            AddFeature(ARV_GC_FEATURE_NODE(aChild), std::string());
        }
    });
    LinkNodes();
    ConnectLocks();
    for (const Feature& lFeature : mFeatures)
    {
        // The deadline is tested between features, not during one, so a single slow read can still
        // run past it. Features handled before the timeout keep the state they were given.
        if (std::chrono::steady_clock::now() > aDeadline)
        {
            return LxResult(LxResult::TIMEOUT, LxString("reading the camera's features took too long; stopped at '" +
                                                        lFeature.mParameter->GetName().GetString() + "'"));
        }
        Apply(ReadState(lFeature));
    }
    return LxResult();
}

// From here on, Camera answers NOT_CONNECTED and RefreshAfter returns without reading. The
// parameters stay and keep their last state.
void FeatureTree::Detach()
{
    mDevice = nullptr;
}

// Adds a category's features under aPath and goes down into its subcategories, joining names with
// a backslash: a category "Gain" below "Root" becomes "Root\Gain". Names that match no feature
// node are passed over.
void FeatureTree::AddCategory(ArvGcNode* aCategory, const std::string& aPath, int aDepth)
{
    // The depth test comes before the insert, so a category refused for its depth is not marked as
    // walked and Build's second pass can still take it up under its own name. Root counts as depth
    // 0, so depth 32 is still walked and 33 is not. The insert makes each category walked once,
    // which also ends a loop of categories.
    if (aCategory == nullptr || !ARV_IS_GC_CATEGORY(aCategory) || aDepth > kMaxCategoryDepth ||
        !mWalkedCategories.insert(aCategory).second)
    {
        return;
    }
    for (const GSList* lIter = arv_gc_category_get_features(ARV_GC_CATEGORY(aCategory)); lIter != nullptr;
         lIter = lIter->next)
    {
        const char* lName = static_cast<const char*>(lIter->data);
        ArvGcNode* lNode = arv_gc_get_node(mGenicam, lName);
        if (lNode == nullptr || !ARV_IS_GC_FEATURE_NODE(lNode))
        {
            continue;
        }
        if (ARV_IS_GC_CATEGORY(lNode))
        {
            AddCategory(lNode, aPath + "\\" + lName, aDepth + 1);
        }
        else
        {
            AddFeature(ARV_GC_FEATURE_NODE(lNode), aPath);
        }
    }
}

// Creates the parameter for one node and records the pair. A node without a name, or of a kind
// CreateParameter has no parameter for, leaves no trace in either mFeatures or the map.
void FeatureTree::AddFeature(ArvGcFeatureNode* aNode, const std::string& aCategory)
{
    const char* lName = arv_gc_feature_node_get_name(aNode);
    if (lName == nullptr || mFeatureOfNode.count(ARV_GC_NODE(aNode)) != 0)
    {
        return; // a feature that two categories list stays in the first
    }
    LxGenParameter* lParameter = CreateParameter(aNode, lName, aCategory);
    if (lParameter == nullptr)
    {
        return;
    }
    const char* lDisplayName = arv_gc_feature_node_get_display_name(aNode);
    if (lDisplayName != nullptr)
    {
        lParameter->SetDisplayName(lDisplayName);
    }
    const char* lToolTip = arv_gc_feature_node_get_tooltip(aNode);
    // The short tooltip is preferred; the longer description only stands in where there is none.
    if (lToolTip == nullptr)
    {
        lToolTip = arv_gc_feature_node_get_description(aNode);
    }
    if (lToolTip != nullptr)
    {
        lParameter->SetToolTip(lToolTip);
    }
    // The map holds the index the feature is about to get, so this line must come before the
    // push_back. An index stays right when the vector grows and moves its elements, which a
    // pointer would not.
    mFeatureOfNode[ARV_GC_NODE(aNode)] = mFeatures.size();
    Feature lFeature;
    lFeature.mNode = aNode;
    lFeature.mParameter = lParameter;
    mFeatures.push_back(std::move(lFeature));
}

// Picks the parameter type by the node's interface, the first match winning, and attaches hooks
// that call Aravis through Camera. The hooks keep the tree's address and the bare node pointer, so
// both must live as long as the parameter can be used; the message texts are copied into them.
// Read hooks pass no node to refresh, write hooks pass their own.
LxGenParameter* FeatureTree::CreateParameter(ArvGcFeatureNode* aNode, const char* aName,
                                             const std::string& aCategory)
{
    ArvGcNode* lNode = ARV_GC_NODE(aNode);
    const std::string lRead = "reading " + Quoted(aName);
    const std::string lWrite = "the camera refused " + Quoted(aName);
    // Aravis enumerations also implement the integer interface, so this test has to stay ahead of
    // the integer one; otherwise they would become plain numbers without entries.
    if (ARV_IS_GC_ENUMERATION(aNode))
    {
        LxGenEnum* lEnum = mParameters.AddEnum(aName, aCategory);
        if (lEnum == nullptr)
        {
            return nullptr;
        }
        for (const GSList* lIter = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(aNode)); lIter != nullptr;
             lIter = lIter->next)
        {
            ArvGcFeatureNode* lEntry = ARV_GC_FEATURE_NODE(lIter->data);
            ErrorSlot lError;
            const gint64 lValue = arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(lEntry), lError.Out());
            const char* lEntryName = arv_gc_feature_node_get_name(lEntry);
            // An entry whose value cannot be read is left out, and the rest of the enumeration is
            // still usable.
            if (!lError && lEntryName != nullptr)
            {
                const char* lDisplay = arv_gc_feature_node_get_display_name(lEntry);
                lEnum->AddEntry(lEntryName, lValue, lDisplay != nullptr ? lDisplay : "");
            }
        }
        lEnum->SetReadHook([this, aNode, lRead](int64_t& aValue) {
            return Camera(lRead, nullptr, [&](GError** aError) {
                aValue = arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(aNode), aError);
            });
        });
        lEnum->SetWriteHook([this, aNode, lNode, lWrite](int64_t aValue) {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_enumeration_set_int_value(ARV_GC_ENUMERATION(aNode), aValue, aError);
            });
        });
        return lEnum;
    }
    if (ARV_IS_GC_BOOLEAN(aNode))
    {
        LxGenBoolean* lBoolean = mParameters.AddBoolean(aName, aCategory, false);
        if (lBoolean == nullptr)
        {
            return nullptr;
        }
        lBoolean->SetReadHook([this, aNode, lRead](bool& aValue) {
            return Camera(lRead, nullptr, [&](GError** aError) {
                aValue = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(aNode), aError) != FALSE;
            });
        });
        lBoolean->SetWriteHook([this, aNode, lNode, lWrite](bool aValue) {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_boolean_set_value(ARV_GC_BOOLEAN(aNode), aValue ? TRUE : FALSE, aError);
            });
        });
        return lBoolean;
    }
    if (ARV_IS_GC_COMMAND(aNode))
    {
        LxGenCommand* lCommand = mParameters.AddCommand(aName, aCategory);
        if (lCommand == nullptr)
        {
            return nullptr;
        }
        // A command counts as a write: it is refused on a read-only tree, and the features that
        // depend on its node are re-read afterwards. It has no value and so no read hook.
        lCommand->SetExecuteHook([this, aNode, lNode, lWrite]() {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_command_execute(ARV_GC_COMMAND(aNode), aError);
            });
        });
        return lCommand;
    }
    if (ARV_IS_GC_INTEGER(aNode))
    {
        LxGenInteger* lInteger = mParameters.AddInteger(aName, aCategory, 0);
        if (lInteger == nullptr)
        {
            return nullptr;
        }
        lInteger->SetReadHook([this, aNode, lRead](int64_t& aValue) {
            return Camera(lRead, nullptr,
                          [&](GError** aError) { aValue = arv_gc_integer_get_value(ARV_GC_INTEGER(aNode), aError); });
        });
        lInteger->SetWriteHook([this, aNode, lNode, lWrite](int64_t aValue) {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_integer_set_value(ARV_GC_INTEGER(aNode), aValue, aError);
            });
        });
        return lInteger;
    }
    if (ARV_IS_GC_FLOAT(aNode))
    {
        LxGenFloat* lFloat = mParameters.AddFloat(aName, aCategory, 0.0);
        if (lFloat == nullptr)
        {
            return nullptr;
        }
        const char* lUnit = arv_gc_float_get_unit(ARV_GC_FLOAT(aNode));
        if (lUnit != nullptr)
        {
            lFloat->SetUnit(lUnit);
        }
        // The precision comes from the description and may be anything, so it is held to 0 to 15:
        // 20 becomes 15 and -1 becomes 0.
        lFloat->SetPrecision(static_cast<int32_t>(
            std::clamp<gint64>(arv_gc_float_get_display_precision(ARV_GC_FLOAT(aNode)), 0, 15)));
        lFloat->SetReadHook([this, aNode, lRead](double& aValue) {
            return Camera(lRead, nullptr,
                          [&](GError** aError) { aValue = arv_gc_float_get_value(ARV_GC_FLOAT(aNode), aError); });
        });
        lFloat->SetWriteHook([this, aNode, lNode, lWrite](double aValue) {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_float_set_value(ARV_GC_FLOAT(aNode), aValue, aError);
            });
        });
        return lFloat;
    }
    if (ARV_IS_GC_STRING(aNode))
    {
        LxGenString* lString = mParameters.AddString(aName, aCategory, LxString());
        if (lString == nullptr)
        {
            return nullptr;
        }
        lString->SetReadHook([this, aNode, lRead](LxString& aValue) {
            return Camera(lRead, nullptr, [&](GError** aError) {
                aValue = LxString(StringValue(ARV_GC_STRING(aNode), aError));
            });
        });
        lString->SetWriteHook([this, aNode, lNode, lWrite](const LxString& aValue) {
            return Camera(lWrite, lNode, [&](GError** aError) {
                arv_gc_string_set_value(ARV_GC_STRING(aNode), aValue.GetAscii(), aError);
            });
        });
        return lString;
    }
    // Registers and the like have no value the array can show.
    return nullptr;
}

// Works in two rounds, because a selector adds links to other nodes than its own and these may
// stand earlier in the document. Only when all the links are known can they be followed to each
// feature's full set of inputs.
void FeatureTree::LinkNodes()
{
    ArvDomElement* lDocument = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(mGenicam));
    for (ArvDomNode* lChild = lDocument != nullptr ? arv_dom_node_get_first_child(ARV_DOM_NODE(lDocument)) : nullptr;
         lChild != nullptr; lChild = arv_dom_node_get_next_sibling(lChild))
    {
        if (ARV_IS_GC_NODE(lChild))
        {
            CollectLinks(ARV_GC_NODE(lChild), ARV_GC_NODE(lChild));
        }
    }
    for (Feature& lFeature : mFeatures)
    {
        CollectInputs(ARV_GC_NODE(lFeature.mNode), lFeature.mInputs);
    }
}

// Records the links found among aNode's children as belonging to aOwner. The two are the same
// except for enumeration entries, whose links are credited to the enumeration. mLinks holds
// everything a node depends on; mValueLinks holds only its own pValue links, the path a write
// takes.
void FeatureTree::CollectLinks(ArvGcNode* aNode, ArvGcNode* aOwner)
{
    for (ArvDomNode* lChild = arv_dom_node_get_first_child(ARV_DOM_NODE(aNode)); lChild != nullptr;
         lChild = arv_dom_node_get_next_sibling(lChild))
    {
        if (ARV_IS_GC_ENUM_ENTRY(lChild))
        {
            // An entry's availability is part of its enumeration's state.
            CollectLinks(ARV_GC_NODE(lChild), aOwner);
            continue;
        }
        if (!ARV_IS_GC_PROPERTY_NODE(lChild))
        {
            continue;
        }
        ArvGcPropertyNode* lProperty = ARV_GC_PROPERTY_NODE(lChild);
        const ArvGcPropertyNodeType lType = arv_gc_property_node_get_node_type(lProperty);
        if (!IsInputLink(lType))
        {
            continue;
        }
        ArvGcNode* lLinked = arv_gc_property_node_get_linked_node(lProperty);
        if (lLinked == nullptr)
        {
            continue;
        }
        if (lType == ARV_GC_PROPERTY_NODE_TYPE_P_SELECTED)
        {
            // A selector names the features it selects: they depend on it.
            mLinks[lLinked].push_back(aOwner);
            continue;
        }
        mLinks[aOwner].push_back(lLinked);
        if (lType == ARV_GC_PROPERTY_NODE_TYPE_P_VALUE && aNode == aOwner)
        {
            mValueLinks[aOwner].push_back(lLinked);
        }
        if (lType == ARV_GC_PROPERTY_NODE_TYPE_P_IS_LOCKED && aNode == aOwner)
        {
            auto lFound = mFeatureOfNode.find(aOwner);
            auto lLock = mFeatureOfNode.find(lLinked);
            if (lFound != mFeatureOfNode.end() && lLock != mFeatureOfNode.end())
            {
                Feature& lFeature = mFeatures[lFound->second];
                // The parameter becomes writable while the lock's parameter is 0. If that
                // condition is not accepted the flag stays false, and ReadState asks Aravis for
                // the lock instead.
                lFeature.mLockIsCondition =
                    lFeature.mParameter->SetWritableWhile(mFeatures[lLock->second].mParameter, 0).IsOK();
            }
        }
    }
}

// Follows the links from aNode to everything it depends on, directly or through others. The set
// includes aNode itself, so a feature that was written is also re-read. Nodes already in the set
// are not followed again, which lets the walk end even where selectors refer to each other.
void FeatureTree::CollectInputs(ArvGcNode* aNode, std::set<ArvGcNode*>& aInputs) const
{
    std::vector<ArvGcNode*> lPending{aNode};
    while (!lPending.empty())
    {
        ArvGcNode* lNode = lPending.back();
        lPending.pop_back();
        if (!aInputs.insert(lNode).second)
        {
            continue;
        }
        auto lLinks = mLinks.find(lNode);
        if (lLinks != mLinks.end())
        {
            lPending.insert(lPending.end(), lLinks->second.begin(), lLinks->second.end());
        }
    }
}

void FeatureTree::ConnectLocks()
{
    // What the payload size is computed from cannot change while the stream
    // runs: the pipeline's buffers are sized for it.
    auto lLocked = mFeatureOfNode.find(arv_gc_get_node(mGenicam, "TLParamsLocked"));
    // A name the description lacks gives a null node. The map never holds null, so the find fails
    // and the early return below covers that case too.
    auto lPayload = mFeatureOfNode.find(arv_gc_get_node(mGenicam, "PayloadSize"));
    if (lLocked == mFeatureOfNode.end() || lPayload == mFeatureOfNode.end())
    {
        return;
    }
    LxGenParameter* lLock = mFeatures[lLocked->second].mParameter;
    const std::set<ArvGcNode*>& lInputs = mFeatures[lPayload->second].mInputs;
    for (Feature& lFeature : mFeatures)
    {
        // The lock must not depend on itself, commands are left alone, and PayloadSize is in its
        // own input set and has to be taken out by name.
        const bool lInput = lFeature.mParameter != lLock && lFeature.mParameter->GetType() != LxGenTypeCommand &&
                            lInputs.count(ARV_GC_NODE(lFeature.mNode)) != 0 &&
                            lFeature.mNode != mFeatures[lPayload->second].mNode;
        // A feature with a lock of its own from the description keeps that one; the stream's lock
        // is set only where there is none.
        if (lInput && !lFeature.mLockIsCondition)
        {
            lFeature.mLockIsCondition = lFeature.mParameter->SetWritableWhile(lLock, 0).IsOK();
        }
    }
}

// Re-reads the features a write to aNode may have changed. If A and B both take their value from
// register R, writing A marks A and R as written; B has R among its inputs and is read again along
// with A.
void FeatureTree::RefreshAfter(ArvGcNode* aNode)
{
    std::vector<State> lStates;
    {
        std::lock_guard<std::recursive_mutex> lLock(mMutex);
        if (mDevice == nullptr)
        {
            return;
        }
        // The nodes the write stored into: the feature and its value chain.
        std::set<ArvGcNode*> lWritten;
        std::vector<ArvGcNode*> lPending{aNode};
        while (!lPending.empty())
        {
            ArvGcNode* lNode = lPending.back();
            lPending.pop_back();
            if (!lWritten.insert(lNode).second)
            {
                continue;
            }
            auto lLinks = mValueLinks.find(lNode);
            if (lLinks != mValueLinks.end())
            {
                lPending.insert(lPending.end(), lLinks->second.begin(), lLinks->second.end());
            }
        }
        for (const Feature& lFeature : mFeatures)
        {
            // mInputs already holds indirect dependencies, so one lookup for each written node is
            // enough and no links need following here.
            const bool lAffected = std::any_of(lWritten.begin(), lWritten.end(), [&](ArvGcNode* aWritten) {
                return lFeature.mInputs.count(aWritten) != 0;
            });
            if (lAffected)
            {
                lStates.push_back(ReadState(lFeature));
            }
        }
    }
    // The parameters are told with the device's lock released: their sinks
    // may run now and read other features.
    for (const State& lState : lStates)
    {
        // Each state points at its entry in mFeatures. This holds because features are added only
        // during Build's walks, before the first state is read.
        Apply(lState);
    }
}

// The same refresh for a caller that knows only the node's name. True says that the description
// has such a node, not that anything was re-read: with the device detached nothing is, and the
// answer is still true.
bool FeatureTree::RefreshAfter(const char* aName)
{
    ArvGcNode* lNode = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lLock(mMutex);
        lNode = mGenicam != nullptr ? arv_gc_get_node(mGenicam, aName) : nullptr;
    }
    if (lNode == nullptr)
    {
        return false;
    }
    RefreshAfter(lNode);
    return true;
}

// Gathers what Apply needs and touches no parameter. Failures are not returned: they clear the
// flag for the part they concern, so an unreadable range does not cost the value.
FeatureTree::State FeatureTree::ReadState(const Feature& aFeature) const
{
    State lState;
    lState.mFeature = &aFeature;
    ArvGcFeatureNode* lNode = aFeature.mNode;
    ErrorSlot lError;
    lState.mAvailable = arv_gc_feature_node_is_implemented(lNode, lError.Out()) != FALSE && !lError;
    lState.mAvailable = lState.mAvailable && arv_gc_feature_node_is_available(lNode, lError.Out()) != FALSE && !lError;
    lState.mAccess = AccessOf(arv_gc_feature_node_get_actual_access_mode(lNode));
    // Where the lock is a condition on the parameter, it is not asked here. Folding it into the
    // access would keep the feature read-only until the next refresh, even after the lock had
    // opened.
    if (lState.mAccess != LxGenAccessReadOnly && !aFeature.mLockIsCondition &&
        arv_gc_feature_node_is_locked(lNode, lError.Out()) != FALSE)
    {
        lState.mAccess = LxGenAccessReadOnly;
    }
    // An unavailable feature ends here, so the camera is not asked for a range or value it cannot
    // give.
    if (!lState.mAvailable)
    {
        return lState;
    }
    const bool lReadable = lState.mAccess != LxGenAccessWriteOnly;
    ErrorSlot lFirst;
    ErrorSlot lSecond;
    ErrorSlot lThird;
    switch (aFeature.mParameter->GetType())
    {
    case LxGenTypeInteger:
    {
        ArvGcInteger* lGc = ARV_GC_INTEGER(lNode);
        lState.mMin = arv_gc_integer_get_min(lGc, lFirst.Out());
        lState.mMax = arv_gc_integer_get_max(lGc, lSecond.Out());
        lState.mIncrement = arv_gc_integer_get_inc(lGc, lThird.Out());
        // A range counts only if both ends were read and are in order: a minimum of 10 with a
        // maximum of 5 is ignored. An increment that failed or is below 1 becomes 1.
        lState.mHasRange = !lFirst && !lSecond && lState.mMin <= lState.mMax;
        lState.mIncrement = !lThird && lState.mIncrement >= 1 ? lState.mIncrement : 1;
        if (lReadable)
        {
            lState.mInteger = arv_gc_integer_get_value(lGc, lError.Out());
            lState.mHasValue = !lError;
        }
        break;
    }
    case LxGenTypeFloat:
    {
        ArvGcFloat* lGc = ARV_GC_FLOAT(lNode);
        lState.mFloatMin = arv_gc_float_get_min(lGc, lFirst.Out());
        lState.mFloatMax = arv_gc_float_get_max(lGc, lSecond.Out());
        lState.mHasRange = !lFirst && !lSecond && lState.mFloatMin <= lState.mFloatMax;
        if (lReadable)
        {
            lState.mFloat = arv_gc_float_get_value(lGc, lError.Out());
            lState.mHasValue = !lError;
        }
        break;
    }
    case LxGenTypeEnum:
        for (const GSList* lIter = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(lNode)); lIter != nullptr;
             lIter = lIter->next)
        {
            ArvGcFeatureNode* lEntry = ARV_GC_FEATURE_NODE(lIter->data);
            const char* lName = arv_gc_feature_node_get_name(lEntry);
            if (lName != nullptr)
            {
                ErrorSlot lEntryError;
                const bool lAvailable = arv_gc_feature_node_is_available(lEntry, lEntryError.Out()) != FALSE;
                // Entries are kept by name, and one whose availability cannot be read counts as
                // unavailable.
                lState.mEntries.emplace_back(lName, lAvailable && !lEntryError);
            }
        }
        if (lReadable)
        {
            lState.mInteger = arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(lNode), lError.Out());
            lState.mHasValue = !lError;
        }
        break;
    case LxGenTypeBoolean:
        if (lReadable)
        {
            lState.mInteger = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(lNode), lError.Out()) != FALSE ? 1 : 0;
            lState.mHasValue = !lError;
        }
        break;
    case LxGenTypeString:
    {
        // The string's longest length travels in mMax, the field integers use for their maximum.
        // Zero or an error means that no limit is passed on.
        lState.mMax = arv_gc_string_get_max_length(ARV_GC_STRING(lNode), lFirst.Out());
        lState.mHasRange = !lFirst && lState.mMax > 0;
        if (lReadable)
        {
            lState.mString = StringValue(ARV_GC_STRING(lNode), lError.Out());
        }
        lState.mHasValue = lReadable && !lError;
        break;
    }
    default:
        break;
    }
    return lState;
}

// Hands one state to its parameter. Whatever was not read is left as it was, so after a failed
// read the parameter still shows its earlier range or value. The range is set before the value
// because the two were read together and the old range may not contain the new value.
void FeatureTree::Apply(const State& aState)
{
    LxGenParameter* lParameter = aState.mFeature->mParameter;
    lParameter->SetAccess(aState.mAccess);
    lParameter->SetAvailable(aState.mAvailable);
    switch (lParameter->GetType())
    {
    case LxGenTypeInteger:
    {
        auto* lInteger = static_cast<LxGenInteger*>(lParameter);
        if (aState.mHasRange)
        {
            (void)lInteger->SetRange(aState.mMin, aState.mMax, aState.mIncrement);
        }
        if (aState.mHasValue)
        {
            lInteger->Update(aState.mInteger);
        }
        break;
    }
    case LxGenTypeFloat:
    {
        auto* lFloat = static_cast<LxGenFloat*>(lParameter);
        if (aState.mHasRange)
        {
            (void)lFloat->SetRange(aState.mFloatMin, aState.mFloatMax);
        }
        if (aState.mHasValue)
        {
            lFloat->Update(aState.mFloat);
        }
        break;
    }
    case LxGenTypeEnum:
    {
        auto* lEnum = static_cast<LxGenEnum*>(lParameter);
        for (const auto& [lName, lAvailable] : aState.mEntries)
        {
            const LxGenEnumEntry* lEntry = nullptr;
            // ReadState lists every named entry, but CreateParameter left out those whose value it
            // could not read. They are not found here and are skipped.
            if (lEnum->GetEntryByName(LxString(lName), &lEntry).IsOK())
            {
                // The entries belong to the enumeration this tree built.
                const_cast<LxGenEnumEntry*>(lEntry)->SetAvailable(lAvailable);
            }
        }
        if (aState.mHasValue)
        {
            lEnum->Update(aState.mInteger);
        }
        break;
    }
    case LxGenTypeBoolean:
        if (aState.mHasValue)
        {
            // ReadState stores a boolean as 1 or 0 in the integer field, and this turns it back.
            static_cast<LxGenBoolean*>(lParameter)->Update(aState.mInteger != 0);
        }
        break;
    case LxGenTypeString:
    {
        auto* lString = static_cast<LxGenString*>(lParameter);
        if (aState.mHasRange)
        {
            lString->SetMaxLength(aState.mMax);
        }
        if (aState.mHasValue)
        {
            lString->Update(LxString(aState.mString));
        }
        break;
    }
    default:
        break;
    }
}

} // namespace LxAravisLib
