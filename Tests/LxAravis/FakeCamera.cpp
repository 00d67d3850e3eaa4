#include "FakeCamera.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LxAravisTest
{

namespace
{

// Empty once the process has a network of its own, else why not.
std::string gNetworkProblem = "the test program did not enter a private network namespace";

// GigE Vision's control port, 3956, as /proc/net/udp writes it.
constexpr const char* kControlPort = ":0F74 ";

// The fake camera comes up in well under a second; this is for a loaded
// machine.
constexpr std::chrono::seconds kStartTimeout(30);

bool ControlPortBound()
{
    std::ifstream lTable("/proc/net/udp");
    std::string lLine;
    while (std::getline(lTable, lLine))
    {
        if (lLine.find(kControlPort) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

} // namespace

std::string EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
    {
        gNetworkProblem = std::string("unshare(CLONE_NEWNET) was refused (") + std::strerror(errno) +
                          "): talking to the fake camera needs root, or CAP_SYS_ADMIN, so that camera discovery "
                          "stays on a private loopback";
        return gNetworkProblem;
    }
    const int lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lRequest{};
    std::strncpy(lRequest.ifr_name, "lo", IFNAMSIZ - 1);
    const bool lUp = lSocket >= 0 && ioctl(lSocket, SIOCGIFFLAGS, &lRequest) == 0 &&
                     (lRequest.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(lSocket, SIOCSIFFLAGS, &lRequest) == 0);
    if (lSocket >= 0)
    {
        close(lSocket);
    }
    gNetworkProblem = lUp ? std::string() : std::string("the loopback of the private network would not come up (") +
                                                std::strerror(errno) + ")";
    return gNetworkProblem;
}

const std::string& PrivateNetworkProblem()
{
    return gNetworkProblem;
}

FakeCamera::FakeCamera(int aLossPerThousand, const std::string& aDescription)
{
    std::vector<std::string> lArguments = {"arv-fake-gv-camera-0.8", "-i", kAddress};
    if (aLossPerThousand > 0)
    {
        lArguments.insert(lArguments.end(), {"-r", std::to_string(aLossPerThousand)});
    }
    if (!aDescription.empty())
    {
        lArguments.insert(lArguments.end(), {"-g", aDescription});
    }
    std::vector<char*> lArgv;
    for (std::string& lArgument : lArguments)
    {
        lArgv.push_back(lArgument.data());
    }
    lArgv.push_back(nullptr);
    // The camera's chatter stays out of the test's output.
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addopen(&lActions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&lActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int lSpawn = posix_spawnp(&mPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    if (lSpawn != 0)
    {
        mPid = -1;
        mError = std::string("cannot start arv-fake-gv-camera-0.8 (Debian package aravis-tools): ") +
                 std::strerror(lSpawn);
        return;
    }
    const auto lDeadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!(mReady = ControlPortBound()) && std::chrono::steady_clock::now() < lDeadline)
    {
        int lStatus = 0;
        if (waitpid(mPid, &lStatus, WNOHANG) == mPid)
        {
            mPid = -1;
            mError = "arv-fake-gv-camera-0.8 ended at once (status " + std::to_string(lStatus) + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!mReady)
    {
        mError = "arv-fake-gv-camera-0.8 did not open its control port";
    }
}

FakeCamera::~FakeCamera()
{
    if (mPid > 0)
    {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
}

void FakeCamera::Kill()
{
    if (mPid > 0)
    {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
}

} // namespace LxAravisTest
