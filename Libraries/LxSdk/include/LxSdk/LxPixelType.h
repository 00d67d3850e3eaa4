/*
 * Defines pixel formats as 32-bit constants whose size and colour flag can be read by shift and
 * mask, without a table. The low 16 bits differ for every constant here, so they tell apart
 * formats of equal size. Depth and component order are not separate fields: code that needs them
 * must compare whole constants.
 */
#pragma once

#include <cstdint>

// Pixel types: the 32-bit GigE Vision / PFNC pixel-format codes. Bits 16 to 23
// hold the bits per pixel; bit 24 mono, bit 25 colour.
using LxPixelType = uint32_t;

constexpr LxPixelType LxPixelUndefined = 0;

constexpr LxPixelType LxPixelMono8 = 0x01080001;
// The size field counts storage, not depth: (0x01100003 >> 16) & 0xFF is 16, the same as for
// Mono12, Mono14 and Mono16.
constexpr LxPixelType LxPixelMono10 = 0x01100003;
constexpr LxPixelType LxPixelMono10Packed = 0x010C0004;
constexpr LxPixelType LxPixelMono12 = 0x01100005;
constexpr LxPixelType LxPixelMono12Packed = 0x010C0006;
constexpr LxPixelType LxPixelMono14 = 0x01100025;
constexpr LxPixelType LxPixelMono16 = 0x01100007;
// Denser than Mono10Packed: four pixels take 4 * 10 = 40 bits, or 5 bytes, against 4 * 12 = 48
// bits, or 6 bytes.
constexpr LxPixelType LxPixelMono10p = 0x010A0046;
constexpr LxPixelType LxPixelMono12p = 0x010C0047;

// Bayer codes carry the mono bit, so testing bit 24 alone does not separate them from grey.
constexpr LxPixelType LxPixelBayerGR8 = 0x01080008;
constexpr LxPixelType LxPixelBayerRG8 = 0x01080009;
constexpr LxPixelType LxPixelBayerGB8 = 0x0108000A;
constexpr LxPixelType LxPixelBayerBG8 = 0x0108000B;
constexpr LxPixelType LxPixelBayerGR10 = 0x0110000C;
constexpr LxPixelType LxPixelBayerRG10 = 0x0110000D;
constexpr LxPixelType LxPixelBayerGB10 = 0x0110000E;
constexpr LxPixelType LxPixelBayerBG10 = 0x0110000F;
constexpr LxPixelType LxPixelBayerGR12 = 0x01100010;
constexpr LxPixelType LxPixelBayerRG12 = 0x01100011;
constexpr LxPixelType LxPixelBayerGB12 = 0x01100012;
constexpr LxPixelType LxPixelBayerBG12 = 0x01100013;
constexpr LxPixelType LxPixelBayerGR16 = 0x0110002E;
constexpr LxPixelType LxPixelBayerRG16 = 0x0110002F;
constexpr LxPixelType LxPixelBayerGB16 = 0x01100030;
constexpr LxPixelType LxPixelBayerBG16 = 0x01100031;
constexpr LxPixelType LxPixelBayerGR10Packed = 0x010C0026;
constexpr LxPixelType LxPixelBayerRG10Packed = 0x010C0027;
constexpr LxPixelType LxPixelBayerGB10Packed = 0x010C0028;
constexpr LxPixelType LxPixelBayerBG10Packed = 0x010C0029;
constexpr LxPixelType LxPixelBayerGR12Packed = 0x010C002A;
constexpr LxPixelType LxPixelBayerRG12Packed = 0x010C002B;
constexpr LxPixelType LxPixelBayerGB12Packed = 0x010C002C;
constexpr LxPixelType LxPixelBayerBG12Packed = 0x010C002D;
// These run BG, GB, GR, RG with 10 and 12 bits alternating, unlike the groups above, so an offset
// between two Bayer orders there does not hold here.
constexpr LxPixelType LxPixelBayerBG10p = 0x010A0052;
constexpr LxPixelType LxPixelBayerBG12p = 0x010C0053;
constexpr LxPixelType LxPixelBayerGB10p = 0x010A0054;
constexpr LxPixelType LxPixelBayerGB12p = 0x010C0055;
constexpr LxPixelType LxPixelBayerGR10p = 0x010A0056;
constexpr LxPixelType LxPixelBayerGR12p = 0x010C0057;
constexpr LxPixelType LxPixelBayerRG10p = 0x010A0058;
constexpr LxPixelType LxPixelBayerRG12p = 0x010C0059;

constexpr LxPixelType LxPixelRGB8 = 0x02180014;
constexpr LxPixelType LxPixelBGR8 = 0x02180015;
constexpr LxPixelType LxPixelRGBa8 = 0x02200016;
constexpr LxPixelType LxPixelBGRa8 = 0x02200017;
// 0x30 is 48 bits, 16 for each component, in RGB10 and RGB12 as in RGB16.
constexpr LxPixelType LxPixelRGB10 = 0x02300018;
constexpr LxPixelType LxPixelRGB12 = 0x0230001A;
constexpr LxPixelType LxPixelRGB16 = 0x02300033;

// 4:2:2 with 8 bits per component, two pixels in four bytes. In memory:
// YCbCr422_8 and YUV422_8 are Y0 Cb Y1 Cr; YUV422_8_UYVY (GigE Vision's
// "YUV422Packed") and YCbCr422_8_CbYCrY are Cb Y0 Cr Y1.
constexpr LxPixelType LxPixelYCbCr422_8 = 0x0210003B;
// Shares its byte order with YUV422_8_UYVY but not its code, so a check for one does not match the
// other.
constexpr LxPixelType LxPixelYCbCr422_8_CbYCrY = 0x02100043;
constexpr LxPixelType LxPixelYUV422_8 = 0x02100032;
constexpr LxPixelType LxPixelYUV422_8_UYVY = 0x0210001F;
