/*
 * Runs a private Xvfb process for tests and reports the display it chose. Start spawns the server
 * with a pipe as its -displayfd, waits for a number and a newline on that pipe, and stores it as
 * the display name. Stop ends the process and forgets both pid and display; the destructor and a
 * new Start go through it too, so one object owns at most one server.
 */
#include "XvfbServer.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LxTest
{

namespace
{

// A loaded machine may take its time to start a server; this only bounds a hang.
constexpr std::chrono::seconds kStartTimeout(60);

} // namespace

XvfbServer::~XvfbServer()
{
    Stop();
}

bool XvfbServer::Start(int aWidth, int aHeight, std::string& aError)
{
    // A server from an earlier Start ends first; otherwise its pid would be overwritten and the
    // process left running.
    Stop();
    int lPipe[2];
    if (pipe(lPipe) != 0)
    {
        aError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The read end stays with us; the write end is the server's -displayfd.
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    // The child drops the read end but inherits the write end, whose descriptor number it gets as
    // an argument.
    posix_spawn_file_actions_addclose(&lActions, lPipe[0]);
    posix_spawn_file_actions_addopen(&lActions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&lActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> lArgs = {"Xvfb",
                                      "-displayfd",
                                      std::to_string(lPipe[1]),
                                      "-screen",
                                      "0",
                                      std::to_string(aWidth) + "x" + std::to_string(aHeight) + "x24",
                                      "-nolisten",
                                      "tcp",
                                      "-noreset"};
    std::vector<char*> lArgv;
    for (std::string& lArg : lArgs)
    {
        lArgv.push_back(lArg.data());
    }
    lArgv.push_back(nullptr);
    const int lSpawn = posix_spawnp(&mPid, "Xvfb", &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    // With our copy of the write end closed, a server that exits early makes read return 0 at once
    // instead of leaving the loop to run out its 60 seconds.
    close(lPipe[1]);
    if (lSpawn != 0)
    {
        // A failed spawn may leave mPid unspecified, and Stop must not signal a stray pid.
        mPid = -1;
        close(lPipe[0]);
        aError = std::string("cannot start Xvfb (install the package xvfb): ") + std::strerror(lSpawn);
        return false;
    }

    // The server writes its display number and a newline once it accepts clients.
    std::string lNumber;
    const auto lDeadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (lNumber.find('\n') == std::string::npos && std::chrono::steady_clock::now() < lDeadline)
    {
        pollfd lFd = {lPipe[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline again while the server is
        // silent.
        if (poll(&lFd, 1, 100) <= 0)
        {
            continue;
        }
        char lChunk[32];
        const ssize_t lRead = read(lPipe[0], lChunk, sizeof(lChunk));
        if (lRead <= 0)
        {
            break;
        }
        lNumber.append(lChunk, static_cast<size_t>(lRead));
    }
    close(lPipe[0]);
    if (lNumber.find('\n') == std::string::npos)
    {
        Stop();
        aError = "Xvfb did not say its display number";
        return false;
    }
    // For example, "57\n" becomes ":57".
    mDisplay = ":" + lNumber.substr(0, lNumber.find('\n'));
    return true;
}

void XvfbServer::Stop()
{
    if (mPid <= 0)
    {
        return;
    }
    kill(mPid, SIGTERM);
    int lStatus = 0;
    // Waiting reaps the child, so no zombie stays behind; mPid = -1 then makes a second Stop do
    // nothing.
    waitpid(mPid, &lStatus, 0);
    mPid = -1;
    mDisplay.clear();
}

} // namespace LxTest
