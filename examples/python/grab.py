"""Grabs ten frames from a camera and writes each to a PNG file.

    python examples/python/grab.py [--device virtual] [--output frames]

Each frame is written straight from the pipeline's buffer (no copy), through
the library's image files; "with frame:" gives the buffer back as soon as its
file is written.
"""

import argparse
from pathlib import Path

import lxapputils


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--device", default="virtual", help="what lxview's --device takes (default: virtual)")
    parser.add_argument("--output", default="frames", type=Path, help="folder of the PNG files (default: frames)")
    parser.add_argument("--count", default=10, type=int, help="frames to grab (default: 10)")
    arguments = parser.parse_args()

    arguments.output.mkdir(parents=True, exist_ok=True)
    with lxapputils.open(arguments.device) as device:
        features = device.features
        print(f"{device.info.vendor} {device.info.model}: {features['Width']}x{features['Height']} "
              f"{features['PixelFormat']}")
        with device.stream(buffers=8) as stream:
            for frame in stream.frames(count=arguments.count, timeout=5.0):
                with frame:
                    path = arguments.output / f"frame-{frame.block_id:05d}.png"
                    lxapputils.save_image(str(path), frame)
                    print(f"{path}: block {frame.block_id}, {frame.width}x{frame.height} {frame.pixel_format}, "
                          f"{frame.result.code_name}")


if __name__ == "__main__":
    main()
