#pragma once

// Real GigE Vision and USB3 Vision cameras through Aravis.
#include <LxAravis/LxAravisBackend.h>
#include <LxAravis/LxAravisDevice.h>
#include <LxAravis/LxAravisStream.h>
