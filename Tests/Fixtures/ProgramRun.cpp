/*
 * Starts a child process with its standard output and standard error redirected into two pipes,
 * and drains both in one poll loop, so that the child does not block on one full pipe while the
 * other is being read. The loop also enforces the deadline and feeds the caller's callback. Only
 * after it ends is the child reaped and its exit status decoded.
 */
#include "Fixtures/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LxTest
{

namespace
{

// A run must end well within this; a hang fails the test instead of the suite.
constexpr std::chrono::seconds kRunTimeout(60);

} // namespace

RunResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArguments,
                     const std::function<void(const std::string&, pid_t)>& aOnOutput)
{
    RunResult lResult;
    int lOut[2];
    int lErr[2];
    if (pipe(lOut) != 0 || pipe(lErr) != 0)
    {
        ADD_FAILURE() << "pipe failed";
        return lResult;
    }
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, lOut[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&lActions, lErr[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&lActions, lOut[0]);
    posix_spawn_file_actions_addclose(&lActions, lErr[0]);

    std::vector<std::string> lArgs = {aProgram};
    lArgs.insert(lArgs.end(), aArguments.begin(), aArguments.end());
    // These pointers refer into lArgs, which must not change until the spawn is done. The list
    // starts with the program path and ends with the null that argv needs.
    std::vector<char*> lArgv;
    lArgv.reserve(lArgs.size() + 1);
    for (std::string& lArg : lArgs)
    {
        lArgv.push_back(lArg.data());
    }
    lArgv.push_back(nullptr);

    pid_t lPid = 0;
    const int lSpawn = posix_spawn(&lPid, aProgram.c_str(), &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    // The parent gives up its write ends, since a read reports end of file only when no writer is
    // left.
    close(lOut[1]);
    close(lErr[1]);
    if (lSpawn != 0)
    {
        ADD_FAILURE() << "cannot start " << aProgram;
        close(lOut[0]);
        close(lErr[0]);
        return lResult;
    }

    const auto lDeadline = std::chrono::steady_clock::now() + kRunTimeout;
    pollfd lFds[2] = {{lOut[0], POLLIN, 0}, {lErr[0], POLLIN, 0}};
    int lOpen = 2;
    bool lKilled = false;
    while (lOpen > 0)
    {
        if (std::chrono::steady_clock::now() > lDeadline && !lKilled)
        {
            kill(lPid, SIGKILL);
            lKilled = true;
        }
        // The 100 ms limit keeps the deadline check running even when the child writes nothing.
        if (poll(lFds, 2, 100) < 0)
        {
            break;
        }
        for (int lIndex = 0; lIndex < 2; ++lIndex)
        {
            if (lFds[lIndex].fd < 0 || (lFds[lIndex].revents & (POLLIN | POLLHUP)) == 0)
            {
                continue;
            }
            char lChunk[4096];
            const ssize_t lRead = read(lFds[lIndex].fd, lChunk, sizeof(lChunk));
            if (lRead <= 0)
            {
                close(lFds[lIndex].fd);
                // poll ignores negative descriptors, so a finished pipe can stay in the array.
                lFds[lIndex].fd = -1;
                --lOpen;
                continue;
            }
            (lIndex == 0 ? lResult.mOut : lResult.mErr).append(lChunk, static_cast<size_t>(lRead));
            if (lIndex == 0 && aOnOutput)
            {
                aOnOutput(lResult.mOut, lPid);
            }
        }
    }
    int lWait = 0;
    waitpid(lPid, &lWait, 0);
    EXPECT_FALSE(lKilled) << aProgram << " did not end within the time-out";
    // A child ended by a signal, such as the SIGKILL above, leaves mStatus at -1.
    if (WIFEXITED(lWait))
    {
        lResult.mStatus = WEXITSTATUS(lWait);
    }
    return lResult;
}

} // namespace LxTest
