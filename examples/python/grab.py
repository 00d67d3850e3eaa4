"""Grabs ten frames from a camera and writes each to a PNG file.

    python examples/python/grab.py [--device virtual] [--output frames]

Each frame's array is a view of the pipeline's buffer; "with frame:" gives
the buffer back as soon as its file is written.
"""

import argparse
import struct
import zlib
from pathlib import Path

import numpy
import numpy.typing

import lxapputils


def write_png(path: Path, image: numpy.typing.NDArray[numpy.generic]) -> None:
    """Writes an 8- or 16-bit grey, RGB or RGBA image as a PNG file."""
    channels = 1 if image.ndim == 2 else image.shape[2]
    colour = {1: 0, 3: 2, 4: 6}[channels]
    depth = 16 if image.dtype == numpy.uint16 else 8
    height, width = image.shape[:2]
    rows = numpy.ascontiguousarray(image, dtype=">u2" if depth == 16 else numpy.uint8).reshape(height, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
                     + chunk(b"IEND", b""))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--device", default="virtual", help="what lxview's --device takes (default: virtual)")
    parser.add_argument("--output", default="frames", type=Path, help="folder of the PNG files (default: frames)")
    parser.add_argument("--count", default=10, type=int, help="frames to grab (default: 10)")
    arguments = parser.parse_args()

    arguments.output.mkdir(parents=True, exist_ok=True)
    with lxapputils.open(arguments.device) as device:
        print(f"{device.info.vendor} {device.info.model}: {device.features['Width']}x{device.features['Height']} "
              f"{device.features['PixelFormat']}")
        with device.stream(buffers=8) as stream:
            for frame in stream.frames(count=arguments.count, timeout=5.0):
                with frame:
                    path = arguments.output / f"frame-{frame.block_id:05d}.png"
                    write_png(path, frame.array)
                    print(f"{path}: block {frame.block_id}, {frame.width}x{frame.height} {frame.pixel_format}, "
                          f"{frame.result.code_name}")


if __name__ == "__main__":
    main()
