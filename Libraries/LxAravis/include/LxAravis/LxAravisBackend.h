#pragma once

#include <LxAravis/LxAravisExport.h>
#include <LxSdk/LxDeviceEnumeration.h>

#include <memory>

// The GigE Vision and USB3 Vision cameras that Aravis finds, as entries of an
// LxDeviceEnumeration. Entries carry Aravis's device ID ("Maker-SERIAL"),
// vendor, model, serial number, transport and address (the IP address of a
// GigE Vision camera, the USB address of a USB3 Vision one). The backend
// claims the address forms "gev://ADDRESS", "u3v://SERIAL" and bare IPv4
// addresses, which it hands to Aravis as they are, without listing the
// cameras first. Opening gives a connected LxAravisDevice.
//
// Discovery sends GigE Vision discovery broadcasts on every network
// interface of the host.
LXARAVIS_EXPORT std::unique_ptr<ILxDeviceBackend> LxCreateAravisDeviceBackend();
