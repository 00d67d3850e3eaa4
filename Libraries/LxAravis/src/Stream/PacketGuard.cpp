#include "Stream/PacketGuard.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace LxAravisLib
{

namespace
{

// A socket filter of a UDP socket sees the UDP header (8 bytes) before the
// datagram. The GVSP header: status (2 bytes), block ID (2) and packet
// format and ID (4), whose top bit marks the extended header: status (2),
// flags (2), packet format (4), block ID (8), packet ID (4).
constexpr uint32_t kUdpHeader = 8;
constexpr uint32_t kGvspHeader = 8;
constexpr uint32_t kGvspExtendedHeader = 20;
constexpr uint32_t kExtendedFlagOffset = kUdpHeader + 4;

// Accepts a datagram that holds at least its GVSP header, drops the others.
sock_filter kProgram[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kUdpHeader + kGvspHeader, 0, 5),
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kExtendedFlagOffset),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x80, 0, 2),
    BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kUdpHeader + kGvspExtendedHeader, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
    BPF_STMT(BPF_RET | BPF_K, 0),
};

// Whether aSocket is a UDP socket bound to aPort.
bool IsUdpSocketOn(int aSocket, uint16_t aPort)
{
    int lType = 0;
    socklen_t lTypeLength = sizeof lType;
    sockaddr_in lAddress{};
    socklen_t lAddressLength = sizeof lAddress;
    return getsockopt(aSocket, SOL_SOCKET, SO_TYPE, &lType, &lTypeLength) == 0 && lType == SOCK_DGRAM &&
           getsockname(aSocket, reinterpret_cast<sockaddr*>(&lAddress), &lAddressLength) == 0 &&
           lAddress.sin_family == AF_INET && ntohs(lAddress.sin_port) == aPort;
}

} // namespace

LxResult GuardStreamSocket(ArvStream* aStream)
{
    if (!ARV_IS_GV_STREAM(aStream))
    {
        return LxResult(); // USB3 Vision: no datagrams
    }
    const uint16_t lPort = arv_gv_stream_get_port(ARV_GV_STREAM(aStream));
    // Aravis does not give its socket out: it is the process's UDP socket
    // bound to the stream's port.
    DIR* lDescriptors = opendir("/proc/self/fd");
    if (lDescriptors == nullptr)
    {
        return LxResult(LxResult::GENERIC_ERROR,
                        std::string("cannot guard the camera's stream: /proc/self/fd: ") + std::strerror(errno));
    }
    const sock_fprog lFilter{static_cast<unsigned short>(sizeof kProgram / sizeof kProgram[0]), kProgram};
    int lGuarded = 0;
    int lFailure = 0;
    while (const dirent* lEntry = readdir(lDescriptors))
    {
        char* lEnd = nullptr;
        const long lSocket = std::strtol(lEntry->d_name, &lEnd, 10);
        if (lEnd == lEntry->d_name || *lEnd != '\0' || lSocket == dirfd(lDescriptors) ||
            !IsUdpSocketOn(static_cast<int>(lSocket), lPort))
        {
            continue;
        }
        if (setsockopt(static_cast<int>(lSocket), SOL_SOCKET, SO_ATTACH_FILTER, &lFilter, sizeof lFilter) == 0)
        {
            ++lGuarded;
        }
        else
        {
            lFailure = errno;
        }
    }
    closedir(lDescriptors);
    if (lGuarded == 0)
    {
        return LxResult(LxResult::GENERIC_ERROR,
                        "cannot guard the camera's stream: " +
                            (lFailure != 0 ? std::string(std::strerror(lFailure))
                                           : "no socket on port " + std::to_string(lPort)));
    }
    return LxResult();
}

} // namespace LxAravisLib
