// The display thread's settings: defaults, setters and their persistence in a
// property list.

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxProperty.h>
#include <LxSdk/LxTapFilter.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using PropertyTexts = std::vector<std::pair<std::string, std::string>>;

// Flattens the list into name and value pairs in list order, so that one comparison covers names,
// values, order and the number of entries. An extra or missing property fails it as well.
PropertyTexts Texts(LxPropertyList& aList)
{
    PropertyTexts lTexts;
    for (uint32_t lIndex = 0; lIndex < aList.GetSize(); lIndex++)
    {
        const LxProperty* lProperty = aList.GetProperty(lIndex);
        lTexts.emplace_back(lProperty->GetName().GetString(), lProperty->GetValue().GetString());
    }
    return lTexts;
}

// Counterpart of Texts: adds one property per pair, in the order given. Names and values go in as
// plain text, so a test can supply misspelled names and unreadable values.
LxPropertyList ListOf(const PropertyTexts& aTexts)
{
    LxPropertyList lList;
    for (const auto& [lName, lValue] : aTexts)
    {
        lList.Add(LxProperty(LxString(lName), LxString(lValue)));
    }
    return lList;
}

TEST(DisplayThreadSettings, DefaultsAndSettersKeepWhatWasSet)
{
    LxDisplayThread lDisplay;
    EXPECT_EQ(lDisplay.GetTargetFPS(), 30u);
    EXPECT_EQ(lDisplay.GetDeinterlacing(), LxDeinterlacingWeavingHalf);
    EXPECT_FALSE(lDisplay.GetVSyncEnabled());
    EXPECT_FALSE(lDisplay.GetKeepPartialImagesEnabled());
    EXPECT_FALSE(lDisplay.GetBufferLogErrorEnabled());
    EXPECT_FALSE(lDisplay.GetBufferLogAllEnabled());
    EXPECT_FALSE(lDisplay.GetChunkLogEnabled());
    EXPECT_FALSE(lDisplay.GetDisplayChunkDataEnabled());
    // Compared with a newly built filter instead of a fixed constant, so the expectation is that
    // both share the same default geometry.
    EXPECT_EQ(lDisplay.GetTapGeometry(), LxTapFilter().GetGeometry());
    // The thread was never started here, so the measured rate is zero, unlike the target rate of
    // 30.
    EXPECT_EQ(lDisplay.GetFPS(), 0u);
    EXPECT_FALSE(lDisplay.IsRunning());

    // Zero is kept as a setting of its own: the getter has to return 0 and not fall back to the
    // default of 30. The flags below are set to the opposite of their defaults, so a setter
    // without effect would show up.
    lDisplay.SetTargetFPS(0);
    lDisplay.SetVSyncEnabled(true);
    lDisplay.SetKeepPartialImagesEnabled(true);
    lDisplay.SetBufferLogErrorEnabled(true);
    lDisplay.SetBufferLogAllEnabled(true);
    lDisplay.SetChunkLogEnabled(true);
    lDisplay.SetDisplayChunkDataEnabled(true);
    lDisplay.SetTapGeometry(LxTapGeometry_2XE_1Y);
    EXPECT_EQ(lDisplay.GetTargetFPS(), 0u);
    EXPECT_TRUE(lDisplay.GetVSyncEnabled());
    EXPECT_TRUE(lDisplay.GetKeepPartialImagesEnabled());
    EXPECT_TRUE(lDisplay.GetBufferLogErrorEnabled());
    EXPECT_TRUE(lDisplay.GetBufferLogAllEnabled());
    EXPECT_TRUE(lDisplay.GetChunkLogEnabled());
    EXPECT_TRUE(lDisplay.GetDisplayChunkDataEnabled());
    EXPECT_EQ(lDisplay.GetTapGeometry(), LxTapGeometry_2XE_1Y);

    // The mode is stored unchecked, also outside the enumeration.
    for (uint32_t lMode : {0u, 1u, 2u, 3u, 4u, 7u})
    {
        lDisplay.SetDeinterlacing(static_cast<LxDeinterlacingType>(lMode));
        EXPECT_EQ(static_cast<uint32_t>(lDisplay.GetDeinterlacing()), lMode);
    }
}

TEST(DisplayThreadSettings, SaveOfANewThreadGivesTheFiveDefaultsInOrder)
{
    LxDisplayThread lDisplay;
    // The foreign entry shows that Save does not append to what the list already holds: it has to
    // be gone from the result, which consists of the five settings alone.
    LxPropertyList lList = ListOf({{"someoneelse", "x"}});
    EXPECT_TRUE(lDisplay.Save(lList).IsOK());
    // Flags are written as 0 or 1, the rate as decimal digits and the mode by its name. The order
    // counts too, as the pairs are compared position by position.
    EXPECT_EQ(Texts(lList), (PropertyTexts{{"vsyncenabled", "0"},
                                           {"keeppartialimagesenabled", "0"},
                                           {"displaychunkdata", "0"},
                                           {"targetframerate", "30"},
                                           {"deinterlacing", "deinterlacingweavinghalf"}}));
}

TEST(DisplayThreadSettings, SaveWritesEveryModeNameAndNoneForAnUnknownMode)
{
    // Pairs each numeric mode with its saved name. Load looks modes up by these texts, so changing
    // a name would make lists saved earlier lose their mode.
    const std::vector<std::pair<uint32_t, const char*>> lModes = {{0, "deinterlacingdisabled"},
                                                                  {1, "deinterlacingweavinghalf"},
                                                                  {2, "deinterlacingweavingfull"},
                                                                  {3, "deinterlacingblending"},
                                                                  {4, "deinterlacinglinedoubling"}};
    LxDisplayThread lDisplay;
    for (const auto& [lMode, lName] : lModes)
    {
        lDisplay.SetDeinterlacing(static_cast<LxDeinterlacingType>(lMode));
        LxPropertyList lList;
        EXPECT_TRUE(lDisplay.Save(lList).IsOK());
        // Fetched by name because only this entry matters here. The assertion that follows has to
        // end the test on null, since the value is read through the pointer right after it.
        const LxProperty* lProperty = lList.GetProperty(LxString("deinterlacing"));
        ASSERT_NE(lProperty, nullptr);
        EXPECT_EQ(lProperty->GetValue().GetString(), lName);
    }

    // Mode 7 has no name. Save still succeeds but leaves the deinterlacing entry out, so four
    // entries are expected below instead of five.
    lDisplay.SetDeinterlacing(static_cast<LxDeinterlacingType>(7));
    // The largest 32-bit value has to be written as unsigned; passing through a signed type would
    // give -1.
    lDisplay.SetTargetFPS(4294967295u);
    lDisplay.SetVSyncEnabled(true);
    LxPropertyList lList;
    EXPECT_TRUE(lDisplay.Save(lList).IsOK());
    EXPECT_EQ(Texts(lList), (PropertyTexts{{"vsyncenabled", "1"},
                                           {"keeppartialimagesenabled", "0"},
                                           {"displaychunkdata", "0"},
                                           {"targetframerate", "4294967295"}}));
}

TEST(DisplayThreadSettings, LoadTakesOverOnlyWhatIsPresentAndReadable)
{
    // One list to load and the three settings expected afterwards. Where a property is absent or
    // unreadable, the expected value is the default: false, 30 or weaving half.
    struct Case
    {
        const char* mName;
        PropertyTexts mList;
        bool mVSync;
        unsigned int mTargetFPS;
        LxDeinterlacingType mMode;
    };
    // A number must be readable as a whole: "12fps" leaves 30 in place and does not yield 12. A
    // rate beyond 32 bits keeps its low bits: 4294967297 is 4294967296 + 1 and gives 1. Property
    // names and mode names have to match exactly, including case and length.
    const std::vector<Case> lCases = {
        {"OnlyTargetRate", {{"targetframerate", "15"}}, false, 15, LxDeinterlacingWeavingHalf},
        {"NonZeroSetsAFlag", {{"vsyncenabled", "2"}}, true, 30, LxDeinterlacingWeavingHalf},
        {"NotAnInteger",
         {{"vsyncenabled", "yes"}, {"targetframerate", "12fps"}},
         false,
         30,
         LxDeinterlacingWeavingHalf},
        {"LowBitsOfALargeRate", {{"targetframerate", "4294967297"}}, false, 1, LxDeinterlacingWeavingHalf},
        {"ModeByExactName", {{"deinterlacing", "deinterlacingblending"}}, false, 30, LxDeinterlacingBlending},
        {"ModeNameInOtherCase",
         {{"deinterlacing", "DeinterlacingBlending"}},
         false,
         30,
         LxDeinterlacingWeavingHalf},
        {"ModeNamePrefix", {{"deinterlacing", "deinterlacingblend"}}, false, 30, LxDeinterlacingWeavingHalf},
        {"OtherNamesIgnored",
         {{"VSyncEnabled", "1"}, {"targetFrameRate", "5"}},
         false,
         30,
         LxDeinterlacingWeavingHalf},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mName);
        // A new thread for each case, so the expected defaults cannot be disturbed by values
        // loaded in an earlier one.
        LxDisplayThread lDisplay;
        LxPropertyList lList = ListOf(lCase.mList);
        // Load reports success for unreadable values and unknown names too, so its result does not
        // tell whether a setting was taken over.
        EXPECT_TRUE(lDisplay.Load(lList).IsOK());
        EXPECT_EQ(lDisplay.GetVSyncEnabled(), lCase.mVSync);
        EXPECT_EQ(lDisplay.GetTargetFPS(), lCase.mTargetFPS);
        EXPECT_EQ(lDisplay.GetDeinterlacing(), lCase.mMode);
        // No case names these two properties, so they must stay at their default.
        EXPECT_FALSE(lDisplay.GetKeepPartialImagesEnabled());
        EXPECT_FALSE(lDisplay.GetDisplayChunkDataEnabled());
    }
}

TEST(DisplayThreadSettings, ZeroClearsAFlagOnLoad)
{
    LxDisplayThread lDisplay;
    // Both flags are false by default, so they are raised first. Otherwise a Load that ignored the
    // zeros would pass unnoticed.
    lDisplay.SetKeepPartialImagesEnabled(true);
    lDisplay.SetDisplayChunkDataEnabled(true);
    LxPropertyList lList = ListOf({{"keeppartialimagesenabled", "0"}, {"displaychunkdata", "0"}});
    EXPECT_TRUE(lDisplay.Load(lList).IsOK());
    EXPECT_FALSE(lDisplay.GetKeepPartialImagesEnabled());
    EXPECT_FALSE(lDisplay.GetDisplayChunkDataEnabled());
}

TEST(DisplayThreadSettings, SaveThenLoadReproducesThePersistedSettingsOnly)
{
    LxDisplayThread lSource;
    // Each persisted setting gets a value other than its default, for example 12 instead of 30, so
    // that a property lost on the way is seen in the target.
    lSource.SetVSyncEnabled(true);
    lSource.SetKeepPartialImagesEnabled(true);
    lSource.SetDisplayChunkDataEnabled(true);
    lSource.SetTargetFPS(12);
    lSource.SetDeinterlacing(LxDeinterlacingLineDoubling);
    // These three also leave their defaults, but must not travel with the list.
    lSource.SetBufferLogAllEnabled(true);
    lSource.SetChunkLogEnabled(true);
    lSource.SetTapGeometry(LxTapGeometry_2XE_1Y);
    LxPropertyList lList;
    EXPECT_TRUE(lSource.Save(lList).IsOK());

    // Loading into a second thread matters: the source already holds the values and would pass
    // without any Load.
    LxDisplayThread lTarget;
    EXPECT_TRUE(lTarget.Load(lList).IsOK());
    EXPECT_TRUE(lTarget.GetVSyncEnabled());
    EXPECT_TRUE(lTarget.GetKeepPartialImagesEnabled());
    EXPECT_TRUE(lTarget.GetDisplayChunkDataEnabled());
    EXPECT_EQ(lTarget.GetTargetFPS(), 12u);
    EXPECT_EQ(lTarget.GetDeinterlacing(), LxDeinterlacingLineDoubling);
    // Not persisted.
    EXPECT_FALSE(lTarget.GetBufferLogAllEnabled());
    EXPECT_FALSE(lTarget.GetChunkLogEnabled());
    EXPECT_EQ(lTarget.GetTapGeometry(), LxTapFilter().GetGeometry());
}

} // namespace
