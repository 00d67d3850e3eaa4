// --help, the man page and the bash completion, all drawn from the option
// table, so that none of them can miss an option or tell it differently.

#include "OptionDocs.h"

#include "OptionTable.h"

#include <sstream>
#include <string_view>

namespace LxView
{

namespace
{

// The help texts start in column 34 and may run to column 100, which leaves 66 columns for them.
// An option's own left part fits beside its text up to 32 characters, as two blanks have to stay
// between them.
constexpr size_t kHelpColumns = 100;
constexpr size_t kHelpIndent = 34;

// HelpText wraps this text to its width, while ManPage writes it as one long line and leaves the
// filling to troff. It therefore holds no line breaks of its own.
constexpr const char* kSummary =
    "Streams a camera through the display thread and prints its statistics once per second. Stops after "
    "--duration or --frames, when a counted acquisition mode has delivered its frames, or on Ctrl-C (or "
    "SIGTERM, or SIGHUP when its terminal closes), then completes its files and prints a summary. Without a stop "
    "option it runs until Ctrl-C.";

constexpr const char* kValueForms =
    "Values may also be given as --option=value, and after a one-letter form directly (-n5). "
    "[virtual]: only the built-in virtual camera has what the option sets. "
    "An option that needs another is refused without it, save one that --save-settings keeps for a later run.";

// Both HelpText and ManPage list these rows in this order. HelpText's indent of 5 counts on a
// status of one digit.
constexpr struct
{
    int mStatus;
    const char* mMeaning;
} kExitStatuses[] = {
    {0, "the run, listing or inspection ended as asked (also on Ctrl-C or a closed output)"},
    {1, "the camera, the stream or an output file failed, or no frame came for 5 s (or in a shorter run); "
        "lxview says why, as far as the camera tells (trigger mode on, acquisition not started, link down)"},
    {2, "a bad option, value or settings file, or an option without the one it needs"},
};

// The option's whole help text: its mark, its own text, what it needs.
std::string Description(const OptionSpec& aSpec)
{
    // The mark goes in front and the need behind, so a virtual-only option reads "[virtual]
    // payload form: ...", and --bitrate ends in "; needs --record". The need's words are the same
    // ones that CheckNeeds puts into its error message.
    std::string lText = aSpec.mVirtualOnly ? std::string("[virtual] ") + aSpec.mHelp : std::string(aSpec.mHelp);
    if (aSpec.mNeed.mWhat != nullptr)
    {
        lText += std::string("; needs ") + aSpec.mNeed.mWhat;
    }
    return lText;
}

// "-n, --frames N" or "    --width N".
std::string Synopsis(const OptionSpec& aSpec)
{
    const char lLetter = ShortLetterOf(aSpec.mName);
    // Four blanks stand in for "-n, ", so that the long names line up whether or not an option has
    // a letter.
    std::string lText = lLetter != 0 ? std::string("-") + lLetter + ", " : std::string("    ");
    lText += std::string("--") + aSpec.mName;
    if (aSpec.mValueName != nullptr)
    {
        lText += std::string(" ") + aSpec.mValueName;
    }
    return lText;
}

// aText broken at spaces into lines of at most aWidth columns; each line
// after the first starts with aIndent spaces, the first with aFirst.
std::string Wrap(const std::string& aFirst, std::string_view aText, size_t aIndent, size_t aWidth)
{
    std::string lOut = aFirst;
    // The first line counts from the width of aFirst, so aFirst has to be aIndent characters wide
    // if the first line is to line up with the others. Both kinds of indented call in HelpText see
    // to that.
    size_t lColumn = aFirst.size();
    bool lLineEmpty = true;
    while (!aText.empty())
    {
        // Without a further space lSpace is npos; substr then takes the whole rest as the last
        // word, and aText becomes empty, which ends the loop.
        const size_t lSpace = aText.find(' ');
        const std::string_view lWord = aText.substr(0, lSpace);
        aText = lSpace == std::string_view::npos ? std::string_view() : aText.substr(lSpace + 1);
        // The 1 is the space that would go before the word. With a width of 100 and 95 columns
        // used, a word of 4 still fits (95 + 1 + 4 = 100) and one of 5 moves to the next line. A
        // word longer than a whole line is put on a line uncut, because an empty line is not
        // broken again.
        if (!lLineEmpty && lColumn + 1 + lWord.size() > aWidth)
        {
            lOut += "\n" + std::string(aIndent, ' ');
            lColumn = aIndent;
            lLineEmpty = true;
        }
        if (!lLineEmpty)
        {
            lOut += ' ';
            ++lColumn;
        }
        lOut += lWord;
        lColumn += lWord.size();
        lLineEmpty = false;
    }
    return lOut + "\n";
}

// Calls aVisit(group title) at each new group, then aOption(spec) for each
// option of it, in the table's order.
template <typename Group, typename Option> void ForEachGroup(Group aVisit, Option aOption)
{
    // A group is announced when its title differs from that of the option before, so the options
    // of one group have to stand together in the table. The titles are compared as text, not as
    // pointers. mGroup must not be null here; OptionTable fills it in, as its rows begin with a
    // heading.
    const char* lGroup = nullptr;
    for (const OptionSpec& lSpec : OptionTable())
    {
        if (lGroup == nullptr || std::string_view(lGroup) != lSpec.mGroup)
        {
            lGroup = lSpec.mGroup;
            aVisit(lGroup);
        }
        aOption(lSpec);
    }
}

// Escapes the characters that troff reads as its own.
std::string Troff(std::string_view aText)
{
    std::string lOut;
    for (const char lChar : aText)
    {
        if (lChar == '\\')
        {
            // In troff a plain backslash would start an escape sequence; \e prints one.
            lOut += "\\e";
        }
        else if (lChar == '-')
        {
            // A plain hyphen may be typeset as a typographic hyphen. \- gives a minus sign, so
            // option names can be searched for and copied from the page.
            lOut += "\\-";
        }
        else
        {
            lOut += lChar;
        }
    }
    // A line that starts with a dot or a quote would be a request.
    if (!lOut.empty() && (lOut[0] == '.' || lOut[0] == '\''))
    {
        // \& prints nothing and has no width, but takes the first place on the line. Just the
        // start of aText is looked at, so aText is taken to be a single line.
        lOut.insert(0, "\\&");
    }
    return lOut;
}

} // namespace

std::string HelpText()
{
    std::ostringstream lText;
    lText << "Usage: lxview [OPTION]...\n" << Wrap("", kSummary, 0, kHelpColumns);
    ForEachGroup([&](const char* aGroup) { lText << "\n"
                                                 << aGroup << ":\n"; },
                 [&](const OptionSpec& aSpec)
                 {
                     std::string lLeft = "  " + Synopsis(aSpec);
                     // "  -n, --frames N" has 16 characters and shares its line with the text. "
                     // --histogram-size WIDTHxHEIGHT" has 35, so it gets a line of its own and the
                     // text starts below it, after a left part of blanks alone.
                     if (lLeft.size() + 2 > kHelpIndent)
                     {
                         lText << lLeft << "\n";
                         lLeft.clear();
                     }
                     // Here lLeft has at most 32 characters, so this pads it and cuts nothing off.
                     lLeft.resize(kHelpIndent, ' ');
                     lText << Wrap(lLeft, Description(aSpec), kHelpIndent, kHelpColumns);
                 });
    lText << "\n" << Wrap("", kValueForms, 0, kHelpColumns) << "\nExit status:\n";
    for (const auto& lStatus : kExitStatuses)
    {
        // The indent of 5 is the width of two blanks, the digit and two blanks, so wrapped lines
        // start below the first word.
        lText << Wrap("  " + std::to_string(lStatus.mStatus) + "  ", lStatus.mMeaning, 5, kHelpColumns);
    }
    return lText.str();
}

std::string ManPage(const std::string& aVersion)
{
    std::ostringstream lText;
    // A troff request has to stand at the start of a line, which is why each piece ends its line
    // before the next request. The empty argument of .TH is the place of the date.
    lText << ".TH LXVIEW 1 \"\" \"lxview " << Troff(aVersion) << "\" \"User Commands\"\n"
          << ".SH NAME\nlxview \\- stream a camera and print what the stream does\n"
          << ".SH SYNOPSIS\n.B lxview\n[\\fIOPTION\\fR]...\n"
          << ".SH DESCRIPTION\n"
          << Troff(kSummary) << "\n"
          << ".SH OPTIONS\n";
    ForEachGroup([&](const char* aGroup) { lText << ".SS " << Troff(aGroup) << "\n"; },
                 [&](const OptionSpec& aSpec)
                 {
                     // .TP takes the next input line as the tag and what follows as the indented
                     // text. The letter, name and value must therefore stay on one line, with the
                     // line break just before the description.
                     lText << ".TP\n";
                     const char lLetter = ShortLetterOf(aSpec.mName);
                     if (lLetter != 0)
                     {
                         lText << "\\fB\\-" << lLetter << "\\fR, ";
                     }
                     lText << "\\fB\\-\\-" << Troff(aSpec.mName) << "\\fR";
                     if (aSpec.mValueName != nullptr)
                     {
                         lText << " \\fI" << Troff(aSpec.mValueName) << "\\fR";
                     }
                     lText << "\n" << Troff(Description(aSpec)) << "\n";
                 });
    // .PP ends the indentation of the last option, so that this paragraph starts at the margin
    // again.
    lText << ".PP\n" << Troff(kValueForms) << "\n.SH EXIT STATUS\n";
    for (const auto& lStatus : kExitStatuses)
    {
        lText << ".TP\n" << lStatus.mStatus << "\n" << Troff(lStatus.mMeaning) << "\n";
    }
    return lText.str();
}

std::string BashCompletion()
{
    std::string lNames;
    std::string lCases;
    for (const OptionSpec& lSpec : OptionTable())
    {
        const std::string lName = std::string("--") + lSpec.mName;
        const char lLetter = ShortLetterOf(lSpec.mName);
        // The forms become a pattern of the shell's case, such as "--frames|-n", so both spellings
        // complete their value in the same way.
        const std::string lForms = lLetter != 0 ? lName + "|-" + lLetter : lName;
        lNames += (lNames.empty() ? "" : " ") + lName;
        if (lSpec.mValueName == nullptr)
        {
            // A flag gets no case: the word after it is not its value, so the script goes on to
            // offer option names.
            continue;
        }
        // Fixed words complete as words, files as files; other values have
        // nothing to offer.
        const std::string_view lValue = lSpec.mValueName;
        if (!lSpec.mHandler.mWords.empty())
        {
            // The words end up inside single quotes and are split at blanks by compgen, so a word
            // in mWords must hold neither a blank nor a quote.
            std::string lWords;
            for (const std::string& lWord : lSpec.mHandler.mWords)
            {
                lWords += (lWords.empty() ? "" : " ") + lWord;
            }
            lCases += "        " + lForms + ") COMPREPLY=($(compgen -W '" + lWords +
                      "' -- \"$lCurrent\")); return ;;\n";
        }
        else if (lValue.find("FILE") != std::string_view::npos || lValue == "PATTERN")
        {
            // The kind of value is told from its name in the table: "FILE", "FILE.mp4" and
            // "FILE.png" all contain FILE. A new option that takes a path needs such a value name
            // to have files completed.
            lCases += "        " + lForms + ") COMPREPLY=($(compgen -f -- \"$lCurrent\")); return ;;\n";
        }
        else
        {
            // Returning early keeps option names from being offered where a value belongs, even
            // when the value typed so far starts with a dash.
            lCases += "        " + lForms + ") return ;;\n";
        }
    }
    // The script first looks at the word before the cursor for an option that takes a value, then
    // offers the long names if the current word starts with a dash. "-o filenames" has bash treat
    // the results as file names, for instance by adding a slash to a directory.
    return "# bash completion for lxview, generated from its option table\n"
           "_lxview()\n"
           "{\n"
           "    local lCurrent=\"${COMP_WORDS[COMP_CWORD]}\" lPrevious=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    case \"$lPrevious\" in\n" +
           lCases +
           "    esac\n"
           "    if [[ \"$lCurrent\" == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" +
           lNames +
           "' -- \"$lCurrent\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _lxview lxview\n";
}

} // namespace LxView
