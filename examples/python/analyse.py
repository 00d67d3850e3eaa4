"""Analyses a region of a camera's frames: mean, deviation and histogram.

    python examples/python/analyse.py [--device virtual] [--roi X Y W H]
                                      [--frames 10] [--settings analyse.xml]

Each frame's region is measured at the frame's own depth (256 grey levels
for 8 bits, 4096 for 12, ...; colour frames by their luma). The last frame is
contrast-stretched over the region's range and written to stretched.png, and
the region and the stretch are kept in the settings file for the next run.
"""

import argparse
import os

import numpy
import numpy.typing

import lxapputils


def histogram_text(histogram: numpy.typing.NDArray[numpy.uint32], columns: int = 16, width: int = 40) -> str:
    """The histogram in columns bands, as bars of '#'."""
    bands = histogram.reshape(columns, -1).sum(axis=1)
    scale = width / max(1, int(bands.max()))
    step = len(histogram) // columns
    return "\n".join(f"{index * step:6d} {'#' * round(int(count) * scale)}" for index, count in enumerate(bands))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--device", default="virtual", help="what lxview's --device takes (default: virtual)")
    parser.add_argument("--roi", nargs=4, type=int, metavar=("X", "Y", "W", "H"),
                        help="the region (default: the saved one, else the whole image)")
    parser.add_argument("--frames", default=10, type=int, help="frames to analyse (default: 10)")
    parser.add_argument("--settings", default="analyse.xml", help="settings file (default: analyse.xml)")
    arguments = parser.parse_args()

    analysis = lxapputils.ImageAnalysisMono()
    stretch = lxapputils.RangeFilter()
    if os.path.exists(arguments.settings):
        reader = lxapputils.ConfigurationReader(arguments.settings)
        analysis.load(reader)
        stretch.load(reader)
    if arguments.roi:
        analysis.roi = (arguments.roi[0], arguments.roi[1], arguments.roi[2], arguments.roi[3])
    print(f"region (x, y, width, height): {analysis.roi}")

    stretched: "lxapputils.Image | None" = None
    with lxapputils.open(arguments.device) as device:
        with device.stream(buffers=8) as stream:
            for index, frame in enumerate(stream.frames(count=arguments.frames, timeout=5.0)):
                with frame:
                    analysis.process(frame)
                    print(f"block {frame.block_id}: mean {analysis.mean:8.2f}  deviation {analysis.std_dev:8.2f}")
                    if index == arguments.frames - 1:
                        # Stretch the last frame between the darkest and the
                        # lightest level it has: count, then stretch.
                        stretch.enabled = True
                        stretch.process(frame)
                        stretch.auto_configure()
                        stretched = stretch.process(frame)
    histogram = analysis.histogram()
    print(f"histogram of the last region ({len(histogram)} grey levels):")
    print(histogram_text(histogram))

    print(f"stretch from {stretch.dark} to {stretch.light}")
    # The stretch hands back the frame itself when it cannot convert it.
    if isinstance(stretched, numpy.ndarray):
        lxapputils.save_image("stretched.png", stretched)
        print("stretched.png written")

    writer = lxapputils.ConfigurationWriter()
    analysis.save(writer)
    stretch.save(writer)
    writer.save(arguments.settings)


if __name__ == "__main__":
    main()
