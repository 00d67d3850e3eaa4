/*
 * Checks a property made of a name and a value, and the list that stores such properties. Integers
 * set on a property read back as text, and text reads back as an integer only when all of it is a
 * decimal number. The list tests add entries, look them up by position and by name, and then
 * change the source, the copy or the entry itself to show what shares state.
 */
#include <LxSdk/LxProperty.h>

#include <gtest/gtest.h>

TEST(LxProperty, IntegerValueOnlyForAWholeDecimalInteger)
{
    struct Case
    {
        const char* mText;
        bool mIsInteger;
        int64_t mValue;
    };
    // The limits matter most: 9223372036854775807 is the largest int64_t and passes, while one
    // more has to fail rather than wrap or clamp.
    const Case lCases[] = {
        {"0", true, 0},
        {"30", true, 30},
        {"-17", true, -17},
        {"+5", true, 5},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"12abc", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"true", false, 0},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mText);
        const LxProperty lProperty(LxString("p"), LxString(lCase.mText));
        // A marker for the failure path: after "12abc" the variable must still hold 4711, because
        // a failed conversion may not write a partial 12.
        int64_t lValue = 4711;
        const LxResult lResult = lProperty.GetValue(lValue);
        EXPECT_EQ(lResult.IsOK(), lCase.mIsInteger);
        EXPECT_EQ(lValue, lCase.mIsInteger ? lCase.mValue : 4711);
        if (!lCase.mIsInteger)
        {
            EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
        }
    }
}

TEST(LxProperty, SetNameAndValues)
{
    LxProperty lProperty;
    lProperty.SetName(LxString("targetframerate"));
    lProperty.SetValue(int64_t{-42});
    EXPECT_TRUE(lProperty.GetName() == "targetframerate");
    EXPECT_TRUE(lProperty.GetValue() == "-42");
    lProperty.SetValue(LxString("WeavingHalf"));
    EXPECT_TRUE(lProperty.GetValue() == "WeavingHalf");
}

TEST(LxPropertyList, AddKeepsACopyAndReplacesByName)
{
    LxPropertyList lList;
    EXPECT_EQ(lList.GetProperty(LxString("a")), nullptr);
    {
        LxProperty lProperty(LxString("a"), LxString("1"));
        lList.Add(lProperty);
        lProperty.SetValue(LxString("changed after Add"));
    }
    lList.Add(LxProperty(LxString("b"), LxString("2")));
    // The name is already present, so the entry at index 0 takes the value 3, and the size stays
    // 2.
    lList.Add(LxProperty(LxString("a"), LxString("3")));

    ASSERT_EQ(lList.GetSize(), 2u);
    EXPECT_TRUE(lList.GetProperty(0u)->GetName() == "a");
    EXPECT_TRUE(lList.GetProperty(0u)->GetValue() == "3");
    EXPECT_TRUE(lList.GetProperty(LxString("b"))->GetValue() == "2");
    // Index 2 is one past the last entry and gives null. Names are case-sensitive, so "B" does not
    // find "b".
    EXPECT_EQ(lList.GetProperty(2u), nullptr);
    EXPECT_EQ(lList.GetProperty(LxString("B")), nullptr);

    const LxPropertyList lCopy(lList);
    lList.Clear();
    EXPECT_EQ(lList.GetSize(), 0u);
    EXPECT_EQ(lList.GetProperty(LxString("a")), nullptr);
    ASSERT_NE(lCopy.GetProperty(LxString("a")), nullptr);
    EXPECT_TRUE(lCopy.GetProperty(LxString("a"))->GetValue() == "3");
}

TEST(LxPropertyList, APropertyRenamedThroughItsPointerIsFoundByItsNewName)
{
    LxPropertyList lList;
    lList.Add(LxProperty(LxString("a"), LxString("1")));
    lList.Add(LxProperty(LxString("b"), LxString("2")));
    // The pointer leads to the stored entry, not to a copy. Lookup must therefore go by the
    // current name; an index built at Add would go stale here.
    lList.GetProperty(0u)->SetName(LxString("c"));
    EXPECT_EQ(lList.GetProperty(LxString("a")), nullptr);
    ASSERT_NE(lList.GetProperty(LxString("c")), nullptr);
    EXPECT_TRUE(lList.GetProperty(LxString("c"))->GetValue() == "1");

    // Adding the old name appends a new property; adding the new one replaces.
    lList.Add(LxProperty(LxString("a"), LxString("3")));
    lList.Add(LxProperty(LxString("c"), LxString("4")));
    ASSERT_EQ(lList.GetSize(), 3u);
    EXPECT_TRUE(lList.GetProperty(0u)->GetValue() == "4");
    EXPECT_TRUE(lList.GetProperty(2u)->GetName() == "a");
}
