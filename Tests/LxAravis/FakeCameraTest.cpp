/*
 * Checks the private network before launching the camera, so nothing is spawned without it.
 */
#include "FakeCameraTest.h"

namespace LxAravisTest
{

void FakeCameraTest::SetUp()
{
    ASSERT_TRUE(PrivateNetworkProblem().empty()) << PrivateNetworkProblem();
    mCamera = std::make_unique<FakeCamera>(LossPerThousand());
    ASSERT_TRUE(mCamera->IsReady()) << mCamera->GetError();
}

} // namespace LxAravisTest
