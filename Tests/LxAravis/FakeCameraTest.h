#pragma once

#include "FakeCamera.h"

#include <gtest/gtest.h>

#include <memory>

namespace LxAravisTest
{

// A test that needs the private network and a fake camera: it fails, with
// the reason, when the process could not enter its own network namespace.
class FakeCameraTest : public testing::Test
{
protected:
    void SetUp() override;
    virtual int LossPerThousand() const { return 0; }

    std::unique_ptr<FakeCamera> mCamera;
};

} // namespace LxAravisTest
