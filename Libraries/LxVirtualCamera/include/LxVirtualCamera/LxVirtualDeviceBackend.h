#pragma once

#include <LxSdk/LxDeviceEnumeration.h>
#include <LxVirtualCamera/LxVirtualCameraExport.h>

#include <memory>

// The virtual camera as an entry of an LxDeviceEnumeration: one camera with
// the ID "virtual" (transport virtual, no address). Every Open gives a new,
// connected LxVirtualDevice of its own.
LXVIRTUALCAMERA_EXPORT std::unique_ptr<ILxDeviceBackend> LxCreateVirtualDeviceBackend();
