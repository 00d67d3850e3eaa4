// The entry of the Aravis test programs: each moves into a private network
// namespace before GoogleTest (or anything else) starts.

#include "FakeCameraTest.h"

#include <gmock/gmock.h>

int main(int aArgc, char** aArgv)
{
    LxAravisTest::EnterPrivateNetwork();
    testing::InitGoogleMock(&aArgc, aArgv);
    return RUN_ALL_TESTS();
}
