/*
 * Starts the fake camera program as a child process and finds out when it can be used.
 * EnterPrivateNetwork has to succeed first, because a child inherits the network namespace it is
 * started in. The constructors hand over to Spawn, which polls the kernel's UDP table until the
 * camera's control port shows up. Failures are kept as text, in gNetworkProblem for the process
 * and in mError for one camera.
 */
#include "FakeCamera.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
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

// GigE Vision's control port, 3956, as /proc/net/udp writes it after the
// local address (in hexadecimal, lowest byte first: 127.0.0.1 is 0100007F).
constexpr const char* kControlPort = ":0F74 ";

std::string ControlSocketOf(const std::string& aAddress)
{
    in_addr lAddress{};
    inet_pton(AF_INET, aAddress.c_str(), &lAddress);
    char lText[16];
    std::snprintf(lText, sizeof(lText), "%08X", lAddress.s_addr);
    return lText + std::string(kControlPort);
}

// Gives the private loopback the address aAddress too (as the alias
// "lo:N"), so that a second camera can serve there. Empty on success.
std::string AddLoopbackAddress(const std::string& aAddress, int aAlias)
{
    // The socket only gives ioctl something to act on; nothing is sent through it.
    const int lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lRequest{};
    std::snprintf(lRequest.ifr_name, IFNAMSIZ, "lo:%d", aAlias);
    auto* lAddress = reinterpret_cast<sockaddr_in*>(&lRequest.ifr_addr);
    lAddress->sin_family = AF_INET;
    inet_pton(AF_INET, aAddress.c_str(), &lAddress->sin_addr);
    const bool lSet = lSocket >= 0 && (ioctl(lSocket, SIOCSIFADDR, &lRequest) == 0 || errno == EEXIST);
    // The text is built before the socket is closed, since close could overwrite errno.
    const std::string lProblem = lSet ? std::string() : std::string("cannot add ") + aAddress + " to the loopback (" +
                                                              std::strerror(errno) + ")";
    if (lSocket >= 0)
    {
        close(lSocket);
    }
    return lProblem;
}

// The fake camera comes up in well under a second; this is for a loaded
// machine.
constexpr std::chrono::seconds kStartTimeout(30);

// Looks for the socket in the table instead of sending to the port, so the check does not disturb
// the camera. The file is opened anew on each call to get the current state.
bool ControlPortBound(const std::string& aAddress)
{
    const std::string lSocket = ControlSocketOf(aAddress);
    std::ifstream lTable("/proc/net/udp");
    std::string lLine;
    while (std::getline(lTable, lLine))
    {
        if (lLine.find(lSocket) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// unshare moves only the calling thread, while threads and processes created later inherit its
// namespace, so this has to run before any other thread exists. A new namespace starts with its
// loopback down.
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
    // The current flags are read first and only added to, so the others survive. If reading them
    // fails, the && keeps the second ioctl from writing flags that were never fetched.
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
    Spawn(kAddress, std::string(), aLossPerThousand, aDescription);
}

FakeCamera::FakeCamera(const std::string& aAddress, const std::string& aSerial)
{
    if (aAddress != kAddress)
    {
        const int lAlias = aAddress.empty() ? 0 : aAddress.back() - '0';
        mError = AddLoopbackAddress(aAddress, lAlias);
        if (!mError.empty())
        {
            return;
        }
    }
    Spawn(aAddress, aSerial, 0, std::string());
}

void FakeCamera::Spawn(const std::string& aAddress, const std::string& aSerial, int aLossPerThousand,
                       const std::string& aDescription)
{
    std::vector<std::string> lArguments = {"arv-fake-gv-camera-0.8", "-i", aAddress};
    if (!aSerial.empty())
    {
        lArguments.insert(lArguments.end(), {"-s", aSerial});
    }
    if (aLossPerThousand > 0)
    {
        lArguments.insert(lArguments.end(), {"-r", std::to_string(aLossPerThousand)});
    }
    if (!aDescription.empty())
    {
        lArguments.insert(lArguments.end(), {"-g", aDescription});
    }
    // The pointers lead into the strings of lArguments, which must not change or go away before
    // the spawn.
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
    // posix_spawnp looks the program up in PATH and returns its error number, so the message below
    // uses lSpawn and not errno.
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
    // The port is checked before the child and the clock, so a camera that is up is accepted at
    // once. With pauses of 10 ms, 30 s allow at most about 3000 checks.
    while (!(mReady = ControlPortBound(aAddress)) && std::chrono::steady_clock::now() < lDeadline)
    {
        int lStatus = 0;
        // WNOHANG makes waitpid return 0 while the child runs. Once it returns the PID, the child
        // is reaped and the number may be reused, so mPid is cleared. The status is the raw wait
        // status: exit code 1 reads as 256.
        if (waitpid(mPid, &lStatus, WNOHANG) == mPid)
        {
            mPid = -1;
            mError = "arv-fake-gv-camera-0.8 ended at once (status " + std::to_string(lStatus) + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child still runs here, and mPid is kept so that the destructor ends it.
    if (!mReady)
    {
        mError = "arv-fake-gv-camera-0.8 did not open its control port";
    }
}

FakeCamera::~FakeCamera()
{
    // The check matters because kill with -1 would signal every process this one may signal.
    if (mPid > 0)
    {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
}

// Waits for the process to be gone, then clears mPid so that the destructor does not signal it
// again. mReady stays as it was: it tells how the start went.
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
