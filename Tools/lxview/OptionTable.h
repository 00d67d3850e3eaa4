#pragma once

#include "Options.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace LxView
{

// Parses an option's value and stores it, or returns why it cannot (empty:
// accepted). mWords, where the option takes one of a fixed list of words, are
// those words, for the shell's completion.
struct Handler
{
    Handler() = default;
    template <typename Parse>
        requires(!std::is_same_v<std::decay_t<Parse>, Handler>)
    Handler(Parse aParse, std::vector<std::string> aWords = {})
        : mParse(std::move(aParse)), mWords(std::move(aWords))
    {
    }

    std::function<std::string(Options&, const std::string&)> mParse;
    std::vector<std::string> mWords;
};

// What an option does nothing without: the companion the user is told of,
// and whether the options in effect have it.
struct Need
{
    const char* mWhat = nullptr;
    bool (*mMet)(const Options&) = nullptr;
};

// One row of the option table (see Rows() in Options.cpp).
struct OptionSpec
{
    const char* mName;      // without the leading dashes
    const char* mValueName; // null for a flag
    // Written by --save-settings into lxview's own list. The display thread's
    // persisted settings (target FPS, vsync, keep partial, chunk overlay,
    // deinterlacing) are saved by the display thread itself instead.
    bool mPersisted;
    const char* mHelp;
    Handler mHandler;
    // Only the built-in virtual camera has what the option sets.
    bool mVirtualOnly = false;
    Need mNeed = {};
    // The group's title, filled in from the heading above the option.
    const char* mGroup = nullptr;
};

// lxview's options in the table's order, each with its group.
const std::vector<OptionSpec>& OptionTable();

// The one-letter form of an option ('n' for "frames"), or 0.
char ShortLetterOf(const char* aName);

} // namespace LxView
