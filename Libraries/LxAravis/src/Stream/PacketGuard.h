#pragma once

#include <LxSdk/LxResult.h>

#include <arv.h>

namespace LxAravisLib
{

// How Aravis's stream thread receives a GigE Vision stream's datagrams.
enum class ReceivePath
{
    Socket,       // its UDP socket
    PacketSocket, // a packet socket (AF_PACKET) on the camera's interface, read through a ring it maps
};

// Whether this process may open a packet socket (CAP_NET_RAW): the test
// Aravis makes before it takes that path, falling back to its UDP socket.
bool CanOpenPacketSocket();

// Keeps hostile datagrams away from Aravis's stream thread. Aravis 0.8
// takes a data block's size as the datagram's length less the GVSP header
// and copies that many bytes into the buffer; for a datagram shorter than
// the header the size wraps, and the copy runs far past the buffer. Its
// packet socket takes the datagram's length from the IPv4 header as sent,
// and the GVSP packet from a fixed 20 bytes past it, unchecked.
//
// Socket: Aravis's UDP socket gets a socket filter that drops, in the
// kernel, every datagram shorter than its GVSP header.
//
// PacketSocket: Aravis's own filter on its packet socket (IPv4 UDP from the
// camera to the stream's port) is replaced by one that matches the same
// and also drops IPv4 headers with options, fragments, a total length that
// is not what arrived, and datagrams shorter than their GVSP header; the
// UDP socket, which Aravis then never reads, drops everything. Returns once
// every packet that came through Aravis's filter has been through Aravis's
// thread, while it has no buffer to write into: the stream must not be
// given buffers before.
//
// Fails when aStream is a GigE Vision stream whose sockets cannot be found
// or filtered as aPath says: such a stream must not be used.
LxResult GuardStreamSocket(ArvStream* aStream, ReceivePath aPath);

} // namespace LxAravisLib
