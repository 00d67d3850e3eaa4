#pragma once

#include <string>

#include <sys/types.h>

namespace LxTest
{

// An X server of the tests' own, for the tests that open windows: Xvfb on a
// display number it picks itself as free (and tells through a pipe), stopped
// by its process id when the object goes. Nothing outside the machine can
// reach it: it listens on no TCP port.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one screen of aWidth x aHeight at 24 bits. False with
    // aError when it cannot be started or does not come up in time.
    bool Start(int aWidth, int aHeight, std::string& aError);
    void Stop();
    // ":N" while it runs.
    const std::string& GetDisplay() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

} // namespace LxTest
