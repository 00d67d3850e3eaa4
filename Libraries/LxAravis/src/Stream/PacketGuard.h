#pragma once

#include <LxSdk/LxResult.h>

#include <arv.h>

namespace LxAravisLib
{

// Keeps GVSP packets that are shorter than their own header away from
// Aravis's stream thread. Aravis 0.8 takes a data block's size as the
// datagram's length less the header and copies that many bytes into the
// buffer; for a datagram shorter than the header the size wraps, and the copy
// runs far past the buffer. Aravis's plain UDP socket (the stream must not
// use its packet socket, see DeviceCore::CreateStream) gets a socket filter
// that drops such datagrams in the kernel, before Aravis reads them.
//
// Fails when aStream is a GigE Vision stream whose socket cannot be found or
// filtered: such a stream must not be used.
LxResult GuardStreamSocket(ArvStream* aStream);

} // namespace LxAravisLib
