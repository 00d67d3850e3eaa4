/*
 * Turns the text of a listening address into host and port, and checks or makes the token that
 * clients must show. Parsing accepts only what inet_pton and a full-length number parse take, so a
 * ServeAddress filled here can be written back out as text for the server to listen on.
 */
#include "Serve/ServeAddress.h"

#include <arpa/inet.h>

#include <charconv>
#include <random>

namespace LxView
{

namespace
{

constexpr size_t kMinTokenLength = 16;
constexpr size_t kMaxTokenLength = 128;
constexpr size_t kMadeTokenLength = 32;
constexpr char kTokenCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsTokenCharacter(char aCharacter)
{
    return (aCharacter >= 'A' && aCharacter <= 'Z') || (aCharacter >= 'a' && aCharacter <= 'z') ||
           (aCharacter >= '0' && aCharacter <= '9') || aCharacter == '-' || aCharacter == '_';
}

} // namespace

bool ServeAddress::IsLoopback() const
{
    in_addr lAddress{};
    return mHost == "localhost" ||
           (inet_pton(AF_INET, mHost.c_str(), &lAddress) == 1 && (ntohl(lAddress.s_addr) >> 24) == 127);
}

std::string ServeAddress::ToString() const
{
    return (mHost == "localhost" ? std::string("127.0.0.1") : mHost) + ":" + std::to_string(mPort);
}

bool ParseServeAddress(const std::string& aText, ServeAddress& aAddress, std::string& aError)
{
    // "8080" alone keeps the default host, while ":8080" gives an empty host, which inet_pton
    // refuses below.
    const size_t lColon = aText.rfind(':');
    const std::string lHost = lColon == std::string::npos ? std::string("127.0.0.1") : aText.substr(0, lColon);
    const std::string lPort = lColon == std::string::npos ? aText : aText.substr(lColon + 1);
    unsigned int lNumber = 0;
    const auto [lEnd, lCode] = std::from_chars(lPort.data(), lPort.data() + lPort.size(), lNumber);
    // The end pointer must reach the end of the text, or "80x" would pass as port 80.
    if (lPort.empty() || lCode != std::errc() || lEnd != lPort.data() + lPort.size() ||
        lNumber > 65535)
    {
        aError = "'" + aText + "' has no port from 0 to 65535 ([ADDRESS:]PORT; 0 takes any free port)";
        return false;
    }
    in_addr lAddress{};
    if (lHost != "localhost" && inet_pton(AF_INET, lHost.c_str(), &lAddress) != 1)
    {
        aError = "'" + lHost + "' is not an IPv4 address such as 127.0.0.1 or 0.0.0.0";
        return false;
    }
    // Written only after both checks, so a failed parse leaves aAddress unchanged.
    aAddress.mHost = lHost;
    aAddress.mPort = static_cast<uint16_t>(lNumber);
    return true;
}

bool CheckServeToken(const std::string& aToken, std::string& aError)
{
    if (aToken.size() < kMinTokenLength || aToken.size() > kMaxTokenLength)
    {
        aError = "the token has " + std::to_string(aToken.size()) + " characters, and it takes " +
                 std::to_string(kMinTokenLength) + " to " + std::to_string(kMaxTokenLength);
        return false;
    }
    for (const char lCharacter : aToken)
    {
        if (!IsTokenCharacter(lCharacter))
        {
            aError = "the token may hold letters, digits, '-' and '_' only";
            return false;
        }
    }
    return true;
}

std::string MakeServeToken()
{
    std::random_device lSource;
    // The array holds 64 characters and a closing zero, so sizeof is 65 and the highest index
    // picked is 63.
    std::uniform_int_distribution<size_t> lPick(0, sizeof(kTokenCharacters) - 2);
    std::string lToken;
    for (size_t lIndex = 0; lIndex < kMadeTokenLength; ++lIndex)
    {
        lToken += kTokenCharacters[lPick(lSource)];
    }
    return lToken;
}

} // namespace LxView
