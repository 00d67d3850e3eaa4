#pragma once

// The virtual camera: a software LxDevice and its streams.
#include <LxVirtualCamera/LxVirtualCameraTypes.h>
#include <LxVirtualCamera/LxVirtualDevice.h>
#include <LxVirtualCamera/LxVirtualDeviceBackend.h>
#include <LxVirtualCamera/LxVirtualPattern.h>
#include <LxVirtualCamera/LxVirtualStream.h>
