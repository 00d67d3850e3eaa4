/*
 * Checks a camera's GenICam XML and refuses it with INVALID_DATA and a reason at the first problem
 * found. Size comes first, then well-formedness, then one walk over the elements that tests
 * nesting, node count, names and register bounds and also indexes the nodes. The references
 * between nodes come last, because they are resolved through that index. The walks keep their
 * stacks in vectors, so a deeply nested or long-chained description cannot exhaust the call stack.
 */
#include "Features/DescriptionCheck.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace LxAravisLib
{

namespace
{

LxResult Invalid(const std::string& aWhat)
{
    return LxResult(LxResult::INVALID_DATA, LxString("the camera's description is invalid: " + aWhat));
}

// "line N" of the byte at aOffset.
std::string LineOf(const char* aXml, size_t aSize, ptrdiff_t aOffset)
{
    const size_t lEnd = std::min(aSize, static_cast<size_t>(std::max<ptrdiff_t>(aOffset, 0)));
    return "line " + std::to_string(1 + std::count(aXml, aXml + lEnd, '\n'));
}

// A reference element: 'p' and an upper-case letter (pValue, pFeature, ...).
bool IsReference(const char* aName)
{
    // For the name "p" alone, aName[1] is the terminating zero, which fails the range test, so
    // nothing beyond the text is read.
    return aName[0] == 'p' && aName[1] >= 'A' && aName[1] <= 'Z';
}

// References that tell what to read again after a change, not what a value
// is computed from: they may go round.
bool IsNotification(const char* aName)
{
    return std::strcmp(aName, "pSelected") == 0 || std::strcmp(aName, "pInvalidator") == 0;
}

// A GenICam integer (decimal or 0x hexadecimal, maybe signed); false when
// the text is not one.
bool ParseInteger(const char* aText, long long& aValue)
{
    while (*aText == ' ' || *aText == '\t' || *aText == '\n' || *aText == '\r')
    {
        ++aText;
    }
    char* lEnd = nullptr;
    errno = 0;
    aValue = std::strtoll(aText, &lEnd, 0);
    // strtoll reports a positive overflow as ERANGE with LLONG_MAX, so the text is read again as
    // unsigned and the result capped: 0xFFFFFFFFFFFFFFFF comes out as LLONG_MAX. A number beyond
    // 64 bits sets ERANGE again and a negative overflow never gets here; both fail below.
    if (errno == ERANGE && aValue == LLONG_MAX)
    {
        // Unsigned 64-bit addresses above the signed range.
        errno = 0;
        const unsigned long long lUnsigned = std::strtoull(aText, &lEnd, 0);
        aValue = lUnsigned > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(lUnsigned);
    }
    // lEnd still at the start means that no digits were found, as in an empty text. After the
    // number only blanks may follow: "12 " passes, "12px" does not.
    if (lEnd == aText || errno != 0)
    {
        return false;
    }
    while (*lEnd == ' ' || *lEnd == '\t' || *lEnd == '\n' || *lEnd == '\r')
    {
        ++lEnd;
    }
    return *lEnd == '\0';
}

// One check of one description. The XML text is borrowed and has to outlive the checker. Run is
// for a single call: mNodes and mIndex are not cleared, so a second run would report every node's
// name as a duplicate.
class Checker
{
public:
    Checker(const char* aXml, size_t aSize) : mXml(aXml), mSize(aSize) {}

    LxResult Run()
    {
        // Tested before parsing, so that an oversized text costs no parse. The shift by 20 turns
        // bytes into MiB for the message.
        if (mSize > kMaxDescriptionBytes)
        {
            return Invalid("it has " + std::to_string(mSize) + " bytes, more than the " +
                           std::to_string(kMaxDescriptionBytes >> 20) + " MiB a description may have");
        }
        // The elements kept in mNodes are handles into this document, so both checks have to
        // finish before it goes out of scope.
        pugi::xml_document lDocument;
        // The XML declaration is parsed too: Aravis's parser (libxml2) fails
        // inside itself on a malformed one, which pugixml would skip.
        const pugi::xml_parse_result lParsed =
            lDocument.load_buffer(mXml, mSize, pugi::parse_default | pugi::parse_declaration);
        if (!lParsed)
        {
            return Invalid(std::string("it is not well-formed XML (") + lParsed.description() + ", " +
                           Where(lParsed.offset) + ")");
        }
        const pugi::xml_node lRoot = lDocument.document_element();
        // Has to come before CheckReferences, which works on the nodes and the index filled in
        // here.
        LxResult lResult = CheckElements(lRoot);
        if (lResult.IsFailure())
        {
            return lResult;
        }
        return CheckReferences();
    }

private:
    // mUses holds positions in mNodes rather than pointers, so they stay right however the vector
    // is moved.
    struct Node
    {
        pugi::xml_node mElement;
        std::vector<size_t> mUses; // nodes this one is computed from
    };

    std::string Where(ptrdiff_t aOffset) const { return LineOf(mXml, mSize, aOffset); }
    std::string Where(const pugi::xml_node& aElement) const { return Where(aElement.offset_debug()); }
    static std::string Named(const pugi::xml_node& aElement)
    {
        return std::string(aElement.name()) + " '" + aElement.attribute("Name").value() + "'";
    }

    // Nesting, node count, lengths and addresses, walking the document
    // without recursion.
    LxResult CheckElements(const pugi::xml_node& aRoot)
    {
        // The root counts as depth 1, so its direct children are at depth 2.
        std::vector<std::pair<pugi::xml_node, int>> lStack{{aRoot, 1}};
        while (!lStack.empty())
        {
            // A copy, not a reference: pop_back destroys the entry and the pushes below may move
            // the vector.
            const auto [lElement, lDepth] = lStack.back();
            lStack.pop_back();
            if (lDepth > kMaxNesting)
            {
                return Invalid("its elements are nested more than " + std::to_string(kMaxNesting) + " deep (" +
                               Where(lElement) + ")");
            }
            // Only named direct children of the root are entered as nodes. Named elements further
            // in, such as an enumeration's entries, are not, but their references count for the
            // node around them.
            if (lDepth == 2 && lElement.attribute("Name"))
            {
                if (mNodes.size() >= kMaxNodes)
                {
                    return Invalid("it has more than " + std::to_string(kMaxNodes) + " nodes (" + Where(lElement) +
                                   ")");
                }
                // The size before push_back is the position the node is about to get, 0 for the
                // first, so this has to stay ahead of the push. A name already present leaves the
                // map unchanged and returns false.
                if (!mIndex.emplace(lElement.attribute("Name").value(), mNodes.size()).second)
                {
                    return Invalid("two nodes are named '" + std::string(lElement.attribute("Name").value()) +
                                   "' (" + Where(lElement) + ")");
                }
                mNodes.push_back(Node{lElement, {}});
                const LxResult lResult = CheckRegister(lElement);
                if (lResult.IsFailure())
                {
                    return lResult;
                }
            }
            for (pugi::xml_node lChild = lElement.first_child(); lChild; lChild = lChild.next_sibling())
            {
                if (lChild.type() == pugi::node_element)
                {
                    // The last child pushed is the first one visited, so with several problems the
                    // one reported need not be the first in the text.
                    lStack.emplace_back(lChild, lDepth + 1);
                }
            }
        }
        return LxResult();
    }

    // A register's constant Length and Address.
    LxResult CheckRegister(const pugi::xml_node& aNode) const
    {
        // Stays 0 for a node without a constant Length, and the address test below then only
        // demands a value that is not negative.
        long long lLength = 0;
        const pugi::xml_node lLengthElement = aNode.child("Length");
        if (lLengthElement)
        {
            if (!ParseInteger(lLengthElement.child_value(), lLength) || lLength <= 0 || lLength > kMaxRegisterLength)
            {
                return Invalid(Named(aNode) + " has a Length of '" + lLengthElement.child_value() +
                               "', not 1 to " + std::to_string(kMaxRegisterLength) + " bytes (" +
                               Where(lLengthElement) + ")");
            }
        }
        for (pugi::xml_node lAddress = aNode.child("Address"); lAddress; lAddress = lAddress.next_sibling("Address"))
        {
            // A node may have several Address elements, and each is tested alone. Comparing with
            // LLONG_MAX - lLength keeps address plus length from overflowing, where adding first
            // could overflow in the test itself.
            long long lValue = 0;
            if (!ParseInteger(lAddress.child_value(), lValue) || lValue < 0 || lValue > LLONG_MAX - lLength)
            {
                return Invalid(Named(aNode) + " has an Address of '" + lAddress.child_value() +
                               "', not a register's address (" + Where(lAddress) + ")");
            }
        }
        return LxResult();
    }

    // Cycles and depth of the references, by an iterative depth-first walk.
    LxResult CheckReferences()
    {
        for (Node& lNode : mNodes)
        {
            // A node's references are those anywhere inside it (an
            // enumeration's entries' pIsAvailable, say): Aravis follows them
            // when it reads the node.
            std::vector<pugi::xml_node> lInside(1, lNode.mElement);
            while (!lInside.empty())
            {
                const pugi::xml_node lElement = lInside.back();
                lInside.pop_back();
                for (pugi::xml_node lChild = lElement.first_child(); lChild; lChild = lChild.next_sibling())
                {
                    if (lChild.type() != pugi::node_element)
                    {
                        continue;
                    }
                    // Pushed whether it is a reference or not, so that references at any depth
                    // inside the node are reached.
                    lInside.push_back(lChild);
                    // Only references found in the description count: one
                    // to a node it lacks is Aravis's to answer.
                    const auto lTarget = IsReference(lChild.name()) && !IsNotification(lChild.name())
                                             ? mIndex.find(Trimmed(lChild.child_value()))
                                             : mIndex.end();
                    if (lTarget != mIndex.end())
                    {
                        // A target used twice is entered twice, which costs only another look: the
                        // walk below does not enter a finished node again.
                        lNode.mUses.push_back(lTarget->second);
                    }
                }
            }
        }
        // New is not visited yet, Open is on the path being followed, and Done is finished with
        // its depth final. Meeting an Open node again means that the path has closed a cycle.
        enum class Mark : uint8_t
        {
            New,
            Open,
            Done
        };
        std::vector<Mark> lMarks(mNodes.size(), Mark::New);
        std::vector<size_t> lDepth(mNodes.size(), 0);
        // mNext is the next entry of mUses to follow, so a node resumes where it stopped once the
        // node it uses is finished.
        struct Step
        {
            size_t mNode;
            size_t mNext;
        };
        // Each node serves as a start unless an earlier walk reached it, since the references need
        // not connect all nodes.
        for (size_t lStart = 0; lStart < mNodes.size(); ++lStart)
        {
            if (lMarks[lStart] != Mark::New)
            {
                continue;
            }
            std::vector<Step> lPath{{lStart, 0}};
            lMarks[lStart] = Mark::Open;
            while (!lPath.empty())
            {
                // The push below may move the path's storage and leave lStep dangling, so mNext is
                // advanced before it and the loop starts over right after.
                Step& lStep = lPath.back();
                const Node& lNode = mNodes[lStep.mNode];
                if (lStep.mNext < lNode.mUses.size())
                {
                    const size_t lUsed = lNode.mUses[lStep.mNext++];
                    // This also catches a node that refers directly to itself, because it was
                    // marked Open when it was put on the path.
                    if (lMarks[lUsed] == Mark::Open)
                    {
                        const pugi::xml_node& lBack = mNodes[lUsed].mElement;
                        return Invalid(Named(lBack) + " refers back to itself through " + Cycle(lPath, lUsed) +
                                       " (" + Where(lBack) + ")");
                    }
                    if (lMarks[lUsed] == Mark::New)
                    {
                        lMarks[lUsed] = Mark::Open;
                        lPath.push_back({lUsed, 0});
                    }
                    continue;
                }
                // Reached once all used nodes are Done, so their depths are final. If A uses B and
                // B uses C, then C gets 0, B gets 1 and A gets 2. Each node is worked out once,
                // however many others use it.
                size_t lDeepest = 0;
                for (size_t lUsed : lNode.mUses)
                {
                    lDeepest = std::max(lDeepest, lDepth[lUsed] + 1);
                }
                lDepth[lStep.mNode] = lDeepest;
                lMarks[lStep.mNode] = Mark::Done;
                // A chain of exactly kMaxReferenceDepth references still passes.
                if (lDeepest > kMaxReferenceDepth)
                {
                    return Invalid(Named(lNode.mElement) + " is computed through a chain of more than " +
                                   std::to_string(kMaxReferenceDepth) + " references (" + Where(lNode.mElement) +
                                   ")");
                }
                lPath.pop_back();
            }
        }
        return LxResult();
    }

    // "'A' -> 'B' -> 'A'" for the cycle that closes at aBack.
    template <typename Path>
    std::string Cycle(const Path& aPath, size_t aBack) const
    {
        // The path may start before the cycle: with D, A, B on it and A as the node met again, D
        // is left out. Path is a template parameter because Step is local to CheckReferences.
        std::string lText;
        bool lIn = false;
        for (const auto& lStep : aPath)
        {
            lIn = lIn || lStep.mNode == aBack;
            if (lIn)
            {
                lText += "'" + std::string(mNodes[lStep.mNode].mElement.attribute("Name").value()) + "' -> ";
            }
        }
        return lText + "'" + mNodes[aBack].mElement.attribute("Name").value() + "'";
    }

    static std::string Trimmed(const char* aText)
    {
        // Names in the XML may be surrounded by blanks and line breaks, which would make the
        // lookup in mIndex miss. Two blanks, "Width" and one blank give lFirst 2 and lLast 6,
        // hence 5 characters.
        std::string lText(aText);
        const size_t lFirst = lText.find_first_not_of(" \t\r\n");
        const size_t lLast = lText.find_last_not_of(" \t\r\n");
        return lFirst == std::string::npos ? std::string() : lText.substr(lFirst, lLast - lFirst + 1);
    }

    const char* mXml;
    size_t mSize;
    std::vector<Node> mNodes;
    // From a node's name to its position in mNodes; CheckElements adds to both together.
    std::unordered_map<std::string, size_t> mIndex;
};

} // namespace

LxResult CheckDescription(const char* aXml, size_t aSize)
{
    // A missing or empty description gets its own message instead of a parser error.
    if (aXml == nullptr || aSize == 0)
    {
        return Invalid("the camera gave none");
    }
    return Checker(aXml, aSize).Run();
}

} // namespace LxAravisLib
