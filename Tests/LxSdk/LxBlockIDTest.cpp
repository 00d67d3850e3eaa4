// The block-ID succession that the display thread, its log and the virtual
// camera share: 16-bit IDs wrap from 65535 to 1, extended IDs after 2^64-1.

#include <LxSdk/LxBlockID.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct SuccessionCase
{
    uint64_t mPrevious;
    uint64_t mCurrent;
    bool mExtended;
    bool mFollows;
    uint64_t mSkipped;
};

TEST(LxBlockID, SuccessionAndSkippedIDs)
{
    const std::vector<SuccessionCase> lCases = {
        {1, 2, false, true, 0},
        {0x10, 0x13, false, false, 2},
        {5, 5, false, false, 0},
        {0xFFFE, 0xFFFF, false, true, 0},
        // The wrap skips 0 in both widths.
        {0xFFFF, 1, false, true, 0},
        {0xFFFF, 0, false, false, 0},
        {0xFFFF, 3, false, false, 2},
        {0xFFF0, 2, false, false, 16},
        // Going back by less than a whole turn of the 16-bit counter is a wrap.
        {10, 9, false, false, 0xFFFD},
        // Extended IDs count on past 65535 and never take a step back as a wrap.
        {0xFFFF, 0x10000, true, true, 0},
        {0xFFFF, 1, true, false, 0},
        {0x10000, 0x10005, true, false, 4},
        {0x10000, 2, true, false, 0},
        {UINT64_MAX - 1, UINT64_MAX, true, true, 0},
        {UINT64_MAX, 1, true, true, 0},
        {UINT64_MAX, 0, true, false, 0},
        // 0 is unknown: nothing is counted as skipped.
        {0, 7, false, false, 0},
        {7, 0, true, false, 0},
        // An ID too wide for a 16-bit counter skips nothing that can be counted.
        {0x10000, 0x10001, false, true, 0},
        {1, 0x10000, false, false, 0},
    };
    for (const SuccessionCase& lCase : lCases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << lCase.mPrevious << " -> " << lCase.mCurrent
                                        << (lCase.mExtended ? " extended" : " 16-bit"));
        EXPECT_EQ(LxFollowsBlockID(lCase.mPrevious, lCase.mCurrent, lCase.mExtended), lCase.mFollows);
        EXPECT_EQ(LxSkippedBlockIDs(lCase.mPrevious, lCase.mCurrent, lCase.mExtended), lCase.mSkipped);
    }
}

TEST(LxBlockID, NextIDOfTheLastOfEachWidthIsOne)
{
    static_assert(LxNextBlockID(LxLastBlockID(false), false) == 1);
    static_assert(LxNextBlockID(LxLastBlockID(true), true) == 1);
    EXPECT_EQ(LxLastBlockID(false), 65535u);
    EXPECT_EQ(LxLastBlockID(true), UINT64_MAX);
    EXPECT_EQ(LxNextBlockID(65535, true), 65536u);
    EXPECT_EQ(LxNextBlockID(41, false), 42u);
}

} // namespace
