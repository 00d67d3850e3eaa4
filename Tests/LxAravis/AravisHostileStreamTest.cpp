// A camera that lies in its stream: the test plays GVSP packets of its own to
// the stream's port (Aravis's fake camera gives the stream, and sends nothing
// while its acquisition is stopped), through either of Aravis's receivers. A
// leader that claims more than arrives, datagrams shorter than their GVSP
// header and, for the packet socket, IPv4 headers that lie, fail or vanish;
// the stream goes on with the next honest block.

#include "FakeCameraTest.h"

#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using LxAravisTest::FakeCameraTest;
using testing::HasSubstr;

constexpr uint32_t kRetrieveTimeoutMs = 10000;
constexpr uint32_t kSide = 64;

// GVSP as a camera sends it: standard 8-byte headers.
class GvspPlayer
{
public:
    GvspPlayer() : mSocket(socket(AF_INET, SOCK_DGRAM, 0))
    {
        timeval lTimeout{10, 0};
        setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &lTimeout, sizeof lTimeout);
    }
    ~GvspPlayer() { close(mSocket); }
    GvspPlayer(const GvspPlayer&) = delete;
    GvspPlayer& operator=(const GvspPlayer&) = delete;

    // Reads the stream's destination port and packet size from the camera's
    // registers (reading needs no control of the camera).
    bool Aim()
    {
        uint32_t lPort = 0;
        uint32_t lPacketSize = 0;
        if (!ReadRegister(0x0D00, lPort) || !ReadRegister(0x0D04, lPacketSize))
        {
            return false;
        }
        mStream = Address(static_cast<uint16_t>(lPort & 0xFFFF));
        mBlockBytes = (lPacketSize & 0xFFFF) - 36; // IP, UDP and GVSP headers
        return (lPort & 0xFFFF) != 0;
    }

    void Leader(uint16_t aBlockID, uint32_t aWidth, uint32_t aHeight)
    {
        std::vector<uint8_t> lData(36, 0);
        Put16(lData, 2, 0x0001); // image
        Put32(lData, 12, 0x01080001); // Mono8
        Put32(lData, 16, aWidth);
        Put32(lData, 20, aHeight);
        Send(Packet(aBlockID, 1, 0, lData));
    }
    // The image's bytes in blocks of the camera's packet size, from packet
    // aFirst to aLast; returns the ID the trailer takes.
    uint32_t Data(uint16_t aBlockID, uint32_t aBytes, uint32_t aFirst = 1, uint32_t aLast = UINT32_MAX)
    {
        uint32_t lID = 1;
        for (uint32_t lSent = 0; lSent < aBytes; lSent += mBlockBytes, ++lID)
        {
            if (lID >= aFirst && lID <= aLast)
            {
                Block(aBlockID, lID, std::min(mBlockBytes, aBytes - lSent));
            }
        }
        return lID;
    }
    // Every byte is 2, so that a short datagram read into the same memory
    // finds 2s where its missing bytes would be.
    void Block(uint16_t aBlockID, uint32_t aPacketID, uint32_t aBytes)
    {
        Send(Packet(aBlockID, 3, aPacketID, std::vector<uint8_t>(aBytes, 0x02)));
    }
    void Trailer(uint16_t aBlockID, uint32_t aPacketID)
    {
        std::vector<uint8_t> lData(8, 0);
        Put16(lData, 2, 0x0001);
        Send(Packet(aBlockID, 2, aPacketID, lData));
    }
    void Frame(uint16_t aBlockID, uint32_t aWidth, uint32_t aHeight)
    {
        Leader(aBlockID, aWidth, aHeight);
        Trailer(aBlockID, Data(aBlockID, kSide * kSide));
    }
    void Raw(const std::vector<uint8_t>& aBytes) { Send(aBytes); }
    // aDatagram in an IPv4 header of aHeader's making, sent as an Ethernet
    // frame on the loopback (past the kernel's IPv4 checks, which come
    // after Aravis's packet socket): aHeader gets the 20-byte header as a
    // camera would send it and may change it or add to it.
    void Frame(const std::vector<uint8_t>& aDatagram, const std::function<void(std::vector<uint8_t>&)>& aHeader)
    {
        std::vector<uint8_t> lIp(20, 0);
        lIp[0] = 0x45;
        Put16(lIp, 2, uint16_t(20 + 8 + aDatagram.size()));
        lIp[8] = 64;
        lIp[9] = IPPROTO_UDP;
        Put32(lIp, 12, INADDR_LOOPBACK);
        Put32(lIp, 16, INADDR_LOOPBACK);
        aHeader(lIp);
        std::vector<uint8_t> lFrame(ETH_HLEN, 0);
        Put16(lFrame, 12, ETH_P_IP);
        lFrame.insert(lFrame.end(), lIp.begin(), lIp.end());
        std::vector<uint8_t> lUdp(8, 0);
        Put16(lUdp, 0, 40000);
        Put16(lUdp, 2, ntohs(mStream.sin_port));
        Put16(lUdp, 4, uint16_t(8 + aDatagram.size()));
        lFrame.insert(lFrame.end(), lUdp.begin(), lUdp.end());
        lFrame.insert(lFrame.end(), aDatagram.begin(), aDatagram.end());
        const int lSocket = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_IP));
        sockaddr_ll lLink{};
        lLink.sll_family = AF_PACKET;
        lLink.sll_protocol = htons(ETH_P_IP);
        lLink.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        lLink.sll_halen = ETH_ALEN;
        EXPECT_EQ(sendto(lSocket, lFrame.data(), lFrame.size(), 0, reinterpret_cast<const sockaddr*>(&lLink),
                         sizeof lLink),
                  ssize_t(lFrame.size()))
            << std::strerror(errno);
        close(lSocket);
    }
    uint32_t BlockBytes() const { return mBlockBytes; }

    static std::vector<uint8_t> Packet(uint16_t aBlockID, uint8_t aContent, uint32_t aPacketID,
                                       const std::vector<uint8_t>& aData)
    {
        std::vector<uint8_t> lPacket(8 + aData.size(), 0);
        Put16(lPacket, 2, aBlockID);
        Put32(lPacket, 4, (uint32_t(aContent) << 24) | (aPacketID & 0xFFFFFF));
        std::copy(aData.begin(), aData.end(), lPacket.begin() + 8);
        return lPacket;
    }

private:
public:
    static void Put16(std::vector<uint8_t>& aTo, size_t aAt, uint16_t aValue)
    {
        aTo[aAt] = uint8_t(aValue >> 8);
        aTo[aAt + 1] = uint8_t(aValue);
    }
    static void Put32(std::vector<uint8_t>& aTo, size_t aAt, uint32_t aValue)
    {
        Put16(aTo, aAt, uint16_t(aValue >> 16));
        Put16(aTo, aAt + 2, uint16_t(aValue));
    }

private:
    static sockaddr_in Address(uint16_t aPort)
    {
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_port = htons(aPort);
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return lAddress;
    }
    bool ReadRegister(uint32_t aAddress, uint32_t& aValue)
    {
        std::vector<uint8_t> lCommand(12, 0);
        lCommand[0] = 0x42;
        lCommand[1] = 0x01;
        Put16(lCommand, 2, 0x0080); // READREG_CMD
        Put16(lCommand, 4, 4);
        Put16(lCommand, 6, ++mRequestID);
        Put32(lCommand, 8, aAddress);
        const sockaddr_in lCamera = Address(3956);
        sendto(mSocket, lCommand.data(), lCommand.size(), 0, reinterpret_cast<const sockaddr*>(&lCamera),
               sizeof lCamera);
        uint8_t lAck[64];
        const ssize_t lRead = recv(mSocket, lAck, sizeof lAck, 0);
        if (lRead < 12)
        {
            return false;
        }
        aValue = uint32_t(lAck[8]) << 24 | uint32_t(lAck[9]) << 16 | uint32_t(lAck[10]) << 8 | lAck[11];
        return true;
    }
    void Send(const std::vector<uint8_t>& aPacket)
    {
        sendto(mSocket, aPacket.data(), aPacket.size(), 0, reinterpret_cast<const sockaddr*>(&mStream),
               sizeof mStream);
    }

    int mSocket;
    sockaddr_in mStream{};
    uint32_t mBlockBytes = 1000;
    uint16_t mRequestID = 0;
};

// Through Aravis's UDP socket (0) or its packet socket (1).
class AravisHostileStream : public FakeCameraTest, public testing::WithParamInterface<int64_t>
{
protected:
    void SetUp() override
    {
        FakeCameraTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        ASSERT_TRUE(mDevice.Connect("127.0.0.1").IsOK());
        ASSERT_TRUE(mDevice.GetParameters()->SetIntegerValue("Width", kSide).IsOK());
        ASSERT_TRUE(mDevice.GetParameters()->SetIntegerValue("Height", kSide).IsOK());
        mStream = mDevice.CreateStream();
        ASSERT_NE(mStream, nullptr);
        ASSERT_TRUE(mStream->GetParameters()->SetIntegerValue("DataReceiverType", GetParam()).IsOK());
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        // The test runs as root (its network namespace needs it), so Aravis
        // may open its packet socket.
        ASSERT_EQ(Statistic("DataReceiverType"), GetParam());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(4).IsOK());
        ASSERT_TRUE(mPipeline->Start().IsOK());
        // Locks the payload size; the camera's acquisition stays stopped.
        ASSERT_TRUE(mDevice.StreamEnable().IsOK());
        ASSERT_TRUE(mPlayer.Aim());
    }

    void TearDown() override
    {
        if (mPipeline)
        {
            EXPECT_TRUE(mDevice.StreamDisable().IsOK());
            EXPECT_TRUE(mPipeline->Stop().IsOK());
            EXPECT_TRUE(mStream->Close().IsOK());
        }
    }

    // The next buffer's result; the buffer goes back at once.
    LxResult Next(uint32_t* aSize = nullptr)
    {
        LxBuffer* lBuffer = nullptr;
        LxResult lOperation;
        EXPECT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, kRetrieveTimeoutMs, &lOperation).IsOK());
        if (lBuffer == nullptr)
        {
            return LxResult(LxResult::TIMEOUT, "no buffer came");
        }
        if (aSize != nullptr)
        {
            *aSize = lBuffer->GetSize();
        }
        EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
        return lOperation;
    }

    // The next buffer is a complete 64x64 image of the 2s that Data sends.
    void ExpectHonestImage()
    {
        LxBuffer* lBuffer = nullptr;
        LxResult lOperation;
        ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, kRetrieveTimeoutMs, &lOperation).IsOK());
        EXPECT_TRUE(lOperation.IsOK()) << lOperation.GetDescription().GetString();
        const uint8_t* lPixels = lBuffer->GetDataPointer();
        EXPECT_EQ(std::count(lPixels, lPixels + kSide * kSide, 0x02), kSide * kSide);
        EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    }

    int64_t Statistic(const char* aName)
    {
        int64_t lValue = -1;
        EXPECT_TRUE(mStream->GetParameters()->GetIntegerValue(aName, lValue).IsOK()) << aName;
        return lValue;
    }

    LxAravisDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    GvspPlayer mPlayer;
};

TEST_P(AravisHostileStream, ALeaderThatClaimsMoreThanArrivedFailsAndGrowsNothing)
{
    uint16_t lBlockID = 1;
    mPlayer.Frame(lBlockID++, kSide, kSide);
    ASSERT_TRUE(Next().IsOK());
    struct Lie
    {
        uint32_t mWidth;
        uint32_t mHeight;
        const char* mClaim;
    };
    int64_t lRefused = 0;
    for (const Lie& lLie : {Lie{16384, 16384, "16384x16384"}, Lie{kSide, kSide + 1, "64x65"},
                            Lie{0xFFFFFFF, 0xFFFFFFF, "268435455x268435455"}})
    {
        SCOPED_TRACE(lLie.mClaim);
        mPlayer.Frame(lBlockID++, lLie.mWidth, lLie.mHeight);
        uint32_t lSize = 0;
        const LxResult lResult = Next(&lSize);
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
        EXPECT_THAT(lResult.GetDescription().GetString(),
                    HasSubstr(std::string("claims a ") + lLie.mClaim + " image"));
        EXPECT_EQ(Statistic("BlocksRefused"), ++lRefused);
        // The buffer kept the size of what the camera really sends.
        EXPECT_LT(lSize, 2 * kSide * kSide);
    }
    // The honest block after the lies is a good image again.
    mPlayer.Frame(lBlockID++, kSide, kSide);
    EXPECT_TRUE(Next().IsOK());
    EXPECT_EQ(Statistic("ErrorCount"), lRefused);
}

TEST_P(AravisHostileStream, DatagramsShorterThanTheirHeaderNeverReachAravis)
{
    const uint16_t lBlockID = 1;
    mPlayer.Leader(lBlockID, kSide, kSide);
    (void)mPlayer.Data(lBlockID, kSide * kSide, 1, 1);
    // Datagrams that end inside their GVSP header: a data block that claims
    // the 20-byte extended header in 19 bytes (its packet ID's last byte is
    // whatever Aravis's receive memory held: the 2s of the block before), a
    // 4-byte one and an empty one. Aravis would take the first's size as
    // 19 - 20 bytes and copy that much into the buffer.
    std::vector<uint8_t> lExtended(19, 0);
    lExtended[4] = 0x83; // extended header, data block
    lExtended[15] = lBlockID;
    std::vector<uint8_t> lShort = GvspPlayer::Packet(lBlockID, 3, 2, {});
    lShort.resize(4);
    for (const std::vector<uint8_t>& lPacket : {lExtended, lShort, std::vector<uint8_t>()})
    {
        // One at a time, so that each lands in the same receive memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mPlayer.Raw(lPacket);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mPlayer.Trailer(lBlockID, mPlayer.Data(lBlockID, kSide * kSide, 2));
    // The block is whole, and the next one too.
    ExpectHonestImage();
    mPlayer.Frame(lBlockID + 1, kSide, kSide);
    ExpectHonestImage();
}

// Aravis's packet socket reads the GVSP packet 20 bytes past the IPv4
// header's start and takes its length from the header's total length: a
// header that lies about either has Aravis copy what is not the packet, or
// (a total length under 28) wrap the size as a short datagram does. Each
// lie carries block 1's packet 1 in 5s; the 2s of the honest packet 1 that
// follows must be what the image holds.
// The UDP socket reads only what the kernel's IPv4 layer accepted.
class AravisHostilePacketSocket : public AravisHostileStream
{
};

TEST_P(AravisHostilePacketSocket, IPv4HeadersThatLieNeverReachAravis)
{
    struct Lie
    {
        const char* mName;
        std::function<void(std::vector<uint8_t>&)> mHeader;
    };
    const uint32_t lFull = mPlayer.BlockBytes();
    const Lie kLies[] = {
        {"a total length past the frame's end", [lFull](std::vector<uint8_t>& aIp) {
             GvspPlayer::Put16(aIp, 2, uint16_t(20 + 8 + 8 + lFull)); }},
        {"a total length under the IPv4 and UDP headers", [](std::vector<uint8_t>& aIp) {
             GvspPlayer::Put16(aIp, 2, 20); }},
        {"a first fragment", [](std::vector<uint8_t>& aIp) { aIp[6] = 0x20; }}, // more fragments follow
    };
    uint16_t lBlockID = 1;
    for (const Lie& lLie : kLies)
    {
        SCOPED_TRACE(lLie.mName);
        mPlayer.Leader(lBlockID, kSide, kSide);
        mPlayer.Frame(GvspPlayer::Packet(lBlockID, 3, 1, std::vector<uint8_t>(10, 0x05)), lLie.mHeader);
        mPlayer.Trailer(lBlockID, mPlayer.Data(lBlockID, kSide * kSide));
        ExpectHonestImage();
        ++lBlockID;
    }
}

// Fewer buffers after a stop have the stream take its parked buffers back
// from Aravis by restarting Aravis's thread, which opens a new packet socket
// with Aravis's own filter: the guard is there again before a buffer is.
TEST_P(AravisHostileStream, TheGuardHoldsWhenAravisRestartsItsThread)
{
    mPlayer.Frame(1, kSide, kSide);
    ExpectHonestImage();
    ASSERT_TRUE(mPipeline->Stop().IsOK());
    ASSERT_TRUE(mPipeline->SetBufferCount(3).IsOK());
    ASSERT_TRUE(mPipeline->Start().IsOK());
    EXPECT_EQ(Statistic("DataReceiverType"), GetParam());
    const uint16_t lBlockID = 2;
    mPlayer.Leader(lBlockID, kSide, kSide);
    std::vector<uint8_t> lShort = GvspPlayer::Packet(lBlockID, 3, 1, {});
    lShort.resize(4);
    mPlayer.Raw(lShort);
    if (GetParam() == 1)
    {
        const uint32_t lFull = mPlayer.BlockBytes();
        mPlayer.Frame(GvspPlayer::Packet(lBlockID, 3, 1, std::vector<uint8_t>(10, 0x05)),
                      [lFull](std::vector<uint8_t>& aIp) { GvspPlayer::Put16(aIp, 2, uint16_t(20 + 8 + 8 + lFull)); });
    }
    mPlayer.Trailer(lBlockID, mPlayer.Data(lBlockID, kSide * kSide));
    ExpectHonestImage();
}

std::string ReceiverName(const testing::TestParamInfo<int64_t>& aInfo)
{
    return aInfo.param == 0 ? "Socket" : "PacketSocket";
}

INSTANTIATE_TEST_SUITE_P(Receivers, AravisHostileStream, testing::Values(int64_t(0), int64_t(1)), ReceiverName);
INSTANTIATE_TEST_SUITE_P(Receivers, AravisHostilePacketSocket, testing::Values(int64_t(1)), ReceiverName);

} // namespace
