#pragma once

// The tests of real-camera behaviour run against Aravis's fake GigE Vision
// camera (arv-fake-gv-camera-0.8), a real GVCP/GVSP peer over UDP. Camera
// discovery broadcasts on every interface, so each test program first moves
// into a private network namespace that has only loopback: nothing a test
// sends leaves the machine.

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include <sys/types.h>

namespace LxAravisTest
{

// Moves the process into a network namespace of its own and brings its
// loopback up. Called from main before anything else runs; a refusal is
// remembered and fails every test (see RequirePrivateNetwork).
void EnterPrivateNetwork();
// Fails the current test, with the reason, unless the process is in its own
// network namespace.
void RequirePrivateNetwork();

// One fake camera process on 127.0.0.1, started in the test's namespace and
// stopped (by its process ID) when the object goes.
class FakeCamera
{
public:
    // aLossPerThousand: GVSP packets the camera drops out of every thousand.
    explicit FakeCamera(int aLossPerThousand = 0);
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Whether the camera answers on its control port.
    bool IsReady() const { return mReady; }
    // Ends the camera at once, as a camera that loses its power or cable.
    void Kill();

    static constexpr const char* kAddress = "127.0.0.1";
    static constexpr const char* kID = "Aravis-Fake-GV01";
    static constexpr const char* kSerial = "GV01";

private:
    pid_t mPid = -1;
    bool mReady = false;
};

// A test that needs the network namespace and a fake camera.
class FakeCameraTest : public testing::Test
{
protected:
    void SetUp() override;
    virtual int LossPerThousand() const { return 0; }

    std::unique_ptr<FakeCamera> mCamera;
};

} // namespace LxAravisTest
