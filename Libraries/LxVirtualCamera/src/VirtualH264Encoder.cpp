#include "VirtualH264Encoder.h"

namespace LxVirtualCameraLib
{

// This build has no H.264 encoder: the camera reports the H.264 payload form
// as not supported.
std::unique_ptr<IVirtualH264Encoder> CreateVirtualH264Encoder(uint32_t, uint32_t, double)
{
    return nullptr;
}

} // namespace LxVirtualCameraLib
