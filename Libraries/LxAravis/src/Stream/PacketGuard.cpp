#include "Stream/PacketGuard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/membarrier.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LxAravisLib
{

namespace
{

// The GVSP header: status (2 bytes), block ID (2) and packet format and ID
// (4), whose top bit marks the extended header: status (2), flags (2),
// packet format (4), block ID (8), packet ID (4).
constexpr uint32_t kGvspHeader = 8;
constexpr uint32_t kGvspExtendedHeader = 20;
constexpr uint32_t kExtendedFlagOffset = 4;
constexpr uint32_t kUdpHeader = 8;
// What Aravis's packet socket sees: the Ethernet header, then IPv4 (20
// bytes, the only size Aravis reads) and UDP.
constexpr uint32_t kEthernetHeader = ETH_HLEN;
constexpr uint32_t kIpv4Header = 20;
constexpr uint32_t kIpv4TotalLength = kEthernetHeader + 2;
constexpr uint32_t kUdpInFrame = kEthernetHeader + kIpv4Header;
constexpr uint32_t kGvspInFrame = kUdpInFrame + kUdpHeader;

// A classic BPF program with forward jumps to named places.
class FilterProgram
{
public:
    using Label = size_t;
    static constexpr Label kNext = SIZE_MAX;

    Label NewLabel()
    {
        mLabels.push_back(SIZE_MAX);
        return mLabels.size() - 1;
    }
    void Place(Label aLabel) { mLabels[aLabel] = mCode.size(); }
    void Statement(uint16_t aCode, uint32_t aValue) { mCode.push_back(BPF_STMT(aCode, aValue)); }
    // A conditional jump: to aTrue when the test holds, else to aFalse.
    void Jump(uint16_t aCode, uint32_t aValue, Label aTrue, Label aFalse)
    {
        mJumps.push_back({mCode.size(), aTrue, aFalse});
        mCode.push_back(BPF_JUMP(BPF_JMP | aCode, aValue, 0, 0));
    }
    // Drops the packet unless the test holds.
    void Require(uint16_t aCode, uint32_t aValue, Label aDrop) { Jump(aCode, aValue, kNext, aDrop); }

    std::vector<sock_filter> Finish()
    {
        for (const PendingJump& lJump : mJumps)
        {
            mCode[lJump.mAt].jt = Offset(lJump.mAt, lJump.mTrue);
            mCode[lJump.mAt].jf = Offset(lJump.mAt, lJump.mFalse);
        }
        return std::move(mCode);
    }

private:
    struct PendingJump
    {
        size_t mAt;
        Label mTrue;
        Label mFalse;
    };
    // Jumps are forward and short in these programs; an offset that is not
    // is a fault of this file's programs, caught by the kernel refusing
    // them (the stream then does not open).
    uint8_t Offset(size_t aAt, Label aLabel) const
    {
        if (aLabel == kNext)
        {
            return 0;
        }
        const size_t lTarget = mLabels[aLabel];
        return lTarget > aAt && lTarget - aAt - 1 <= UINT8_MAX ? uint8_t(lTarget - aAt - 1) : UINT8_MAX;
    }

    std::vector<sock_filter> mCode;
    std::vector<size_t> mLabels;
    std::vector<PendingJump> mJumps;
};

// With the GVSP datagram's length in X and its first byte at aGvsp: drops a
// datagram shorter than its header, accepts the rest.
void AddGvspChecks(FilterProgram& aProgram, uint32_t aGvsp, FilterProgram::Label aDrop)
{
    const FilterProgram::Label lStandard = aProgram.NewLabel();
    aProgram.Statement(BPF_MISC | BPF_TXA, 0);
    aProgram.Require(BPF_JGE | BPF_K, kGvspHeader, aDrop);
    aProgram.Statement(BPF_LD | BPF_B | BPF_ABS, aGvsp + kExtendedFlagOffset);
    aProgram.Jump(BPF_JSET | BPF_K, 0x80, FilterProgram::kNext, lStandard);
    aProgram.Statement(BPF_MISC | BPF_TXA, 0);
    aProgram.Require(BPF_JGE | BPF_K, kGvspExtendedHeader, aDrop);
    aProgram.Place(lStandard);
    aProgram.Statement(BPF_RET | BPF_K, UINT32_MAX);
}

// For Aravis's UDP socket, whose filter sees the UDP header first.
std::vector<sock_filter> SocketProgram()
{
    FilterProgram lProgram;
    const FilterProgram::Label lDrop = lProgram.NewLabel();
    lProgram.Statement(BPF_LD | BPF_W | BPF_LEN, 0);
    lProgram.Statement(BPF_ALU | BPF_SUB | BPF_K, kUdpHeader);
    lProgram.Statement(BPF_MISC | BPF_TAX, 0);
    AddGvspChecks(lProgram, kUdpHeader, lDrop);
    lProgram.Place(lDrop);
    lProgram.Statement(BPF_RET | BPF_K, 0);
    return lProgram.Finish();
}

// What Aravis's packet socket matches: IPv4 UDP from the camera to the
// stream's port on the interface's address.
struct PacketMatch
{
    uint32_t mSource = 0;
    uint32_t mDestination = 0;
    uint16_t mPort = 0;
};

// Aravis's match, the IPv4 header Aravis reads (no options, not a fragment,
// its total length within the frame that came) and the GVSP header. Packets
// pass whole, as with Aravis's filter.
std::vector<sock_filter> PacketSocketProgram(const PacketMatch& aMatch)
{
    FilterProgram lProgram;
    const FilterProgram::Label lDrop = lProgram.NewLabel();
    lProgram.Statement(BPF_LD | BPF_H | BPF_ABS, 12); // EtherType
    lProgram.Require(BPF_JEQ | BPF_K, ETH_P_IP, lDrop);
    lProgram.Statement(BPF_LD | BPF_B | BPF_ABS, kEthernetHeader); // version and header length
    lProgram.Require(BPF_JEQ | BPF_K, 0x45, lDrop);
    lProgram.Statement(BPF_LD | BPF_H | BPF_ABS, kEthernetHeader + 6); // more fragments, fragment offset
    lProgram.Jump(BPF_JSET | BPF_K, 0x3FFF, lDrop, FilterProgram::kNext);
    lProgram.Statement(BPF_LD | BPF_B | BPF_ABS, kEthernetHeader + 9);
    lProgram.Require(BPF_JEQ | BPF_K, IPPROTO_UDP, lDrop);
    lProgram.Statement(BPF_LD | BPF_W | BPF_ABS, kEthernetHeader + 12);
    lProgram.Require(BPF_JEQ | BPF_K, aMatch.mSource, lDrop);
    lProgram.Statement(BPF_LD | BPF_W | BPF_ABS, kEthernetHeader + 16);
    lProgram.Require(BPF_JEQ | BPF_K, aMatch.mDestination, lDrop);
    lProgram.Statement(BPF_LD | BPF_H | BPF_ABS, kUdpInFrame + 2);
    lProgram.Require(BPF_JEQ | BPF_K, aMatch.mPort, lDrop);
    // Aravis takes the GVSP length as the total length less 28: it must
    // not be less, nor more than arrived.
    lProgram.Statement(BPF_LD | BPF_W | BPF_LEN, 0);
    lProgram.Statement(BPF_MISC | BPF_TAX, 0);
    lProgram.Statement(BPF_LD | BPF_H | BPF_ABS, kIpv4TotalLength);
    lProgram.Require(BPF_JGE | BPF_K, kIpv4Header + kUdpHeader, lDrop);
    lProgram.Statement(BPF_ALU | BPF_ADD | BPF_K, kEthernetHeader);
    lProgram.Jump(BPF_JGT | BPF_X, 0, lDrop, FilterProgram::kNext);
    lProgram.Statement(BPF_ALU | BPF_SUB | BPF_K, kGvspInFrame);
    lProgram.Statement(BPF_MISC | BPF_TAX, 0);
    AddGvspChecks(lProgram, kGvspInFrame, lDrop);
    lProgram.Place(lDrop);
    lProgram.Statement(BPF_RET | BPF_K, 0);
    return lProgram.Finish();
}

// The filter Aravis 0.8 attaches to its packet socket: tcpdump's "udp and
// src host C and dst host I and dst port P" for Ethernet, with C, I and P at
// these instructions.
constexpr size_t kAravisSource = 6;
constexpr size_t kAravisDestination = 8;
constexpr size_t kAravisPort = 13;
const sock_filter kAravisFilter[] = {
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IPV6, 13, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 12),
    BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 23),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 10),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 26),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 8),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 30),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 6),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 20),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, 4, 0),
    BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 14),
    BPF_STMT(BPF_LD | BPF_H | BPF_IND, 16),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, 0x40000),
    BPF_STMT(BPF_RET | BPF_K, 0),
};
constexpr size_t kAravisFilterLength = sizeof kAravisFilter / sizeof kAravisFilter[0];

// Aravis's match for aPort from the filter on aSocket, if it is Aravis's.
bool ReadAravisMatch(int aSocket, uint16_t aPort, PacketMatch& aMatch)
{
    sock_filter lFilter[kAravisFilterLength + 1];
    socklen_t lLength = kAravisFilterLength + 1; // in instructions
    if (getsockopt(aSocket, SOL_SOCKET, SO_GET_FILTER, lFilter, &lLength) != 0 || lLength != kAravisFilterLength ||
        lFilter[kAravisPort].k != aPort)
    {
        return false;
    }
    for (size_t lIndex = 0; lIndex < kAravisFilterLength; ++lIndex)
    {
        const sock_filter& lHas = lFilter[lIndex];
        const sock_filter& lWants = kAravisFilter[lIndex];
        const bool lValue = lIndex == kAravisSource || lIndex == kAravisDestination || lIndex == kAravisPort;
        if (lHas.code != lWants.code || lHas.jt != lWants.jt || lHas.jf != lWants.jf || (!lValue && lHas.k != lWants.k))
        {
            return false;
        }
    }
    aMatch.mSource = lFilter[kAravisSource].k;
    aMatch.mDestination = lFilter[kAravisDestination].k;
    aMatch.mPort = aPort;
    return true;
}

int SocketOption(int aSocket, int aOption)
{
    int lValue = -1;
    socklen_t lLength = sizeof lValue;
    return getsockopt(aSocket, SOL_SOCKET, aOption, &lValue, &lLength) == 0 ? lValue : -1;
}

// Whether aSocket is a UDP socket bound to aPort.
bool IsUdpSocketOn(int aSocket, uint16_t aPort)
{
    sockaddr_in lAddress{};
    socklen_t lAddressLength = sizeof lAddress;
    return SocketOption(aSocket, SO_TYPE) == SOCK_DGRAM &&
           getsockname(aSocket, reinterpret_cast<sockaddr*>(&lAddress), &lAddressLength) == 0 &&
           lAddress.sin_family == AF_INET && ntohs(lAddress.sin_port) == aPort;
}

// Calls aVisit with each of the process's descriptors; Aravis does not give
// its sockets out.
LxResult ForEachDescriptor(const std::function<void(int)>& aVisit)
{
    DIR* lDescriptors = opendir("/proc/self/fd");
    if (lDescriptors == nullptr)
    {
        return LxResult(LxResult::GENERIC_ERROR,
                        std::string("cannot guard the camera's stream: /proc/self/fd: ") + std::strerror(errno));
    }
    while (const dirent* lEntry = readdir(lDescriptors))
    {
        char* lEnd = nullptr;
        const long lDescriptor = std::strtol(lEntry->d_name, &lEnd, 10);
        if (lEnd != lEntry->d_name && *lEnd == '\0' && lDescriptor != dirfd(lDescriptors))
        {
            aVisit(static_cast<int>(lDescriptor));
        }
    }
    closedir(lDescriptors);
    return LxResult();
}

LxResult Attach(int aSocket, std::vector<sock_filter> aProgram, const char* aWhat)
{
    const sock_fprog lFilter{static_cast<unsigned short>(aProgram.size()), aProgram.data()};
    if (setsockopt(aSocket, SOL_SOCKET, SO_ATTACH_FILTER, &lFilter, sizeof lFilter) != 0)
    {
        return LxResult(LxResult::GENERIC_ERROR,
                        std::string("cannot guard the camera's stream: ") + aWhat + ": " + std::strerror(errno));
    }
    return LxResult();
}

// Aravis's packet ring: 16 blocks of 2 MiB (TPACKET_V3). The kernel fills
// one block at a time and hands it to Aravis (TP_STATUS_USER) when it is
// full or 5 ms old; Aravis hands it back (TP_STATUS_KERNEL) once it has
// read every packet in it.
constexpr size_t kRingBlockSize = size_t(1) << 21;
constexpr size_t kRingBlocks = 16;
// Aravis's thread reads a ready block at once; this is for a loaded machine.
constexpr std::chrono::seconds kRingSettleLimit(10);

struct RingBlock
{
    uint32_t mStatus;
    uint32_t mPackets;
    uint64_t mSequence;
};

RingBlock ReadBlock(const uint8_t* aRing, size_t aIndex)
{
    const auto* lBlock = reinterpret_cast<const tpacket_block_desc*>(aRing + aIndex * kRingBlockSize);
    return {__atomic_load_n(&lBlock->hdr.bh1.block_status, __ATOMIC_ACQUIRE),
            __atomic_load_n(&lBlock->hdr.bh1.num_pkts, __ATOMIC_ACQUIRE),
            __atomic_load_n(&lBlock->hdr.bh1.seq_num, __ATOMIC_ACQUIRE)};
}

// Waits until Aravis's thread has read every packet in aSocket's ring now:
// those that came through Aravis's own filter before ours replaced it.
LxResult AwaitPacketsBefore(int aSocket)
{
    // Packets that the old filter passed on other CPUs are written into the
    // ring within an RCU read-side section; a grace period sees them all in.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) != 0)
    {
        // Kernels with nohz_full CPUs refuse it; such a write takes
        // microseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void* lMapping = mmap(nullptr, kRingBlockSize * kRingBlocks, PROT_READ, MAP_SHARED, aSocket, 0);
    if (lMapping == MAP_FAILED)
    {
        return LxResult(LxResult::GENERIC_ERROR, std::string("cannot guard the camera's stream: Aravis's packet ring "
                                                             "is not the one it maps (") +
                                                     std::strerror(errno) + ")");
    }
    const auto* lRing = static_cast<const uint8_t*>(lMapping);
    RingBlock lThen[kRingBlocks];
    size_t lOpen = 0; // the block the kernel fills: the one opened last
    for (size_t lIndex = 0; lIndex < kRingBlocks; ++lIndex)
    {
        lThen[lIndex] = ReadBlock(lRing, lIndex);
        if (lThen[lIndex].mSequence > lThen[lOpen].mSequence)
        {
            lOpen = lIndex;
        }
    }
    auto lSettled = [&]() {
        uint64_t lNewest = 0;
        for (size_t lIndex = 0; lIndex < kRingBlocks; ++lIndex)
        {
            lNewest = std::max(lNewest, ReadBlock(lRing, lIndex).mSequence);
        }
        for (size_t lIndex = 0; lIndex < kRingBlocks; ++lIndex)
        {
            const RingBlock lNow = ReadBlock(lRing, lIndex);
            const bool lReused = lNow.mSequence != lThen[lIndex].mSequence;
            const bool lWithAravis = (lNow.mStatus & TP_STATUS_USER) != 0;
            if (lIndex == lOpen && lThen[lIndex].mPackets > 0 && !lReused &&
                (lWithAravis || lNewest == lThen[lIndex].mSequence))
            {
                return false; // still filling, or handed to Aravis and not read yet
            }
            if ((lThen[lIndex].mStatus & TP_STATUS_USER) != 0 && !lReused && lWithAravis)
            {
                return false;
            }
        }
        return true;
    };
    const auto lDeadline = std::chrono::steady_clock::now() + kRingSettleLimit;
    bool lDone = lSettled();
    while (!lDone && std::chrono::steady_clock::now() < lDeadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lDone = lSettled();
    }
    munmap(lMapping, kRingBlockSize * kRingBlocks);
    return lDone ? LxResult()
                 : LxResult(LxResult::TIMEOUT, "cannot guard the camera's stream: Aravis's thread did not read its "
                                               "packet ring within " +
                                                   std::to_string(kRingSettleLimit.count()) + " s");
}

LxResult GuardPacketSocket(uint16_t aPort)
{
    int lPacketSocket = -1;
    PacketMatch lMatch;
    int lUdpSocket = -1;
    LxResult lResult = ForEachDescriptor([&](int aDescriptor) {
        if (SocketOption(aDescriptor, SO_DOMAIN) == AF_PACKET)
        {
            if (lPacketSocket < 0 && ReadAravisMatch(aDescriptor, aPort, lMatch))
            {
                lPacketSocket = aDescriptor;
            }
        }
        else if (lUdpSocket < 0 && IsUdpSocketOn(aDescriptor, aPort))
        {
            lUdpSocket = aDescriptor;
        }
    });
    if (lResult.IsFailure())
    {
        return lResult;
    }
    if (lPacketSocket < 0 || lUdpSocket < 0)
    {
        return LxResult(LxResult::GENERIC_ERROR, "cannot guard the camera's stream: no " +
                                                     std::string(lPacketSocket < 0 ? "packet" : "UDP") +
                                                     " socket of Aravis's for port " + std::to_string(aPort));
    }
    // The UDP socket still receives the stream; Aravis never reads it then.
    lResult = Attach(lUdpSocket, {BPF_STMT(BPF_RET | BPF_K, 0)}, "UDP socket");
    if (lResult.IsOK())
    {
        lResult = Attach(lPacketSocket, PacketSocketProgram(lMatch), "packet socket");
    }
    return lResult.IsOK() ? AwaitPacketsBefore(lPacketSocket) : lResult;
}

LxResult GuardUdpSocket(uint16_t aPort)
{
    int lGuarded = 0;
    LxResult lFailure;
    LxResult lResult = ForEachDescriptor([&](int aDescriptor) {
        if (!IsUdpSocketOn(aDescriptor, aPort))
        {
            return;
        }
        const LxResult lAttached = Attach(aDescriptor, SocketProgram(), "UDP socket");
        if (lAttached.IsOK())
        {
            ++lGuarded;
        }
        else
        {
            lFailure = lAttached;
        }
    });
    if (lResult.IsFailure() || lGuarded > 0)
    {
        return lResult;
    }
    return lFailure.IsFailure() ? lFailure
                                : LxResult(LxResult::GENERIC_ERROR,
                                           "cannot guard the camera's stream: no socket on port " + std::to_string(aPort));
}

} // namespace

bool CanOpenPacketSocket()
{
    const int lSocket = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (lSocket < 0)
    {
        return false;
    }
    close(lSocket);
    return true;
}

LxResult GuardStreamSocket(ArvStream* aStream, ReceivePath aPath)
{
    if (!ARV_IS_GV_STREAM(aStream))
    {
        return LxResult(); // USB3 Vision: no datagrams
    }
    const uint16_t lPort = arv_gv_stream_get_port(ARV_GV_STREAM(aStream));
    return aPath == ReceivePath::PacketSocket ? GuardPacketSocket(lPort) : GuardUdpSocket(lPort);
}

} // namespace LxAravisLib
