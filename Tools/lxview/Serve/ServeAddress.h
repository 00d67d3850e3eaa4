#pragma once

#include <cstdint>
#include <string>

namespace LxView
{

// Where --serve listens: an IPv4 address (or "localhost") and a port.
struct ServeAddress
{
    std::string mHost = "127.0.0.1";
    uint16_t mPort = 8080;

    // Whether only this machine can reach the address (127.0.0.0/8).
    bool IsLoopback() const;
    // "127.0.0.1:8080", as civetweb's listening_ports takes it.
    std::string ToString() const;
};

// "[ADDRESS:]PORT": a port from 0 (any free one) to 65535, and an IPv4 address in dotted
// form or "localhost". False with aError otherwise.
bool ParseServeAddress(const std::string& aText, ServeAddress& aAddress, std::string& aError);

// A token of 16 to 128 characters from [A-Za-z0-9_-], so that it travels in a
// URL, a cookie and a header unchanged. False with aError otherwise.
bool CheckServeToken(const std::string& aToken, std::string& aError);

// A new token of 32 characters from the system's random source.
std::string MakeServeToken();

} // namespace LxView
