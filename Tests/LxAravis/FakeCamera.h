#pragma once

// Aravis's fake GigE Vision camera (arv-fake-gv-camera-0.8), a real
// GVCP/GVSP peer over UDP, for the tests and benchmarks of real-camera
// behaviour. Camera discovery broadcasts on every interface, so a program
// that talks to it first moves into a private network namespace that has
// only loopback: nothing it sends leaves the machine.

#include <string>

#include <sys/types.h>

namespace LxAravisTest
{

// Moves the process into a network namespace of its own and brings its
// loopback up. Called from main before anything else runs. Empty on
// success, else why not.
std::string EnterPrivateNetwork();
// What EnterPrivateNetwork answered; a problem until it was called.
const std::string& PrivateNetworkProblem();

// One fake camera process (on 127.0.0.1 unless given another address), started in the process's namespace
// and stopped (by its process ID) when the object goes.
class FakeCamera
{
public:
    // aLossPerThousand: GVSP packets the camera drops out of every thousand.
    // aDescription: a GenICam file the camera serves instead of its own.
    explicit FakeCamera(int aLossPerThousand = 0, const std::string& aDescription = std::string());
    // A camera at another loopback address (127.0.0.N, given to the private
    // loopback first) with the serial number aSerial, for runs of several.
    FakeCamera(const std::string& aAddress, const std::string& aSerial);
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Whether the camera answers on its control port; GetError says why not.
    bool IsReady() const { return mReady; }
    const std::string& GetError() const { return mError; }
    // Ends the camera at once, as a camera that loses its power or cable.
    void Kill();

    static constexpr const char* kAddress = "127.0.0.1";
    static constexpr const char* kID = "Aravis-Fake-GV01";
    static constexpr const char* kSerial = "GV01";

private:
    void Spawn(const std::string& aAddress, const std::string& aSerial, int aLossPerThousand,
               const std::string& aDescription);

    pid_t mPid = -1;
    bool mReady = false;
    std::string mError;
};

} // namespace LxAravisTest
