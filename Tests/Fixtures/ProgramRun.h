#pragma once

// Runs a program the way a user runs it and collects what it writes.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace LxTest
{

struct RunResult
{
    int mStatus = -1; // exit status, or -1 when killed
    std::string mOut;
    std::string mErr;

    std::vector<std::string> OutLines() const { return Lines(mOut); }
    std::vector<std::string> ErrLines() const { return Lines(mErr); }
    static std::vector<std::string> Lines(const std::string& aText)
    {
        std::vector<std::string> lLines;
        std::istringstream lStream(aText);
        for (std::string lLine; std::getline(lStream, lLine);)
        {
            lLines.push_back(lLine);
        }
        return lLines;
    }
};

// Runs aProgram with aArguments and waits for it; a run that does not end
// within a minute is killed and fails the test. aOnOutput, when given, sees
// the standard output collected so far after each read and may signal the
// process (by its id).
RunResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArguments,
                     const std::function<void(const std::string&, pid_t)>& aOnOutput = nullptr);

} // namespace LxTest
