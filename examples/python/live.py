"""A live loop: frames as they come, and once a second the stream's
statistics, until Ctrl-C (or --seconds).

    python examples/python/live.py [--device virtual] [--seconds 10]

Ctrl-C stops the stream; every buffer goes back to the pipeline before the
program ends.
"""

import argparse
import time

import lxapputils


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--device", default="virtual", help="what lxview's --device takes (default: virtual)")
    parser.add_argument("--seconds", type=float, default=None, help="how long to run (default: until Ctrl-C)")
    parser.add_argument("--buffers", type=int, default=16, help="buffers of the pipeline (default: 16)")
    arguments = parser.parse_args()

    with lxapputils.open(arguments.device) as device:
        with device.stream(buffers=arguments.buffers) as stream:
            statistics = stream.statistics
            start = last = time.monotonic()
            frames = failed = 0
            mean = 0.0
            try:
                for frame in stream.frames(timeout=5.0):
                    with frame:
                        frames += 1
                        if not frame.result.ok:
                            failed += 1
                        elif frame.payload_type == "Image" and frame.pixel_format in ("Mono8", "Mono16"):
                            mean = float(frame.array.mean())
                    now = time.monotonic()
                    if now - last >= 1.0:
                        last = now
                        counts = stream.buffer_counts
                        print(f"{now - start:6.1f} s  {frames} frames ({failed} failed)  "
                              f"{statistics.get('AcquisitionRate', 0.0):7.1f} FPS  "
                              f"{statistics.get('Bandwidth', 0.0) / 1e6:7.2f} Mbit/s  "
                              f"dropped {stream.blocks_dropped}  mean {mean:6.1f}  "
                              f"buffers: {counts['in_application']} held, {counts['in_output']} waiting, "
                              f"{counts['in_stream']} queued", flush=True)
                    if arguments.seconds is not None and now - start >= arguments.seconds:
                        break
            except KeyboardInterrupt:
                print("stopped")
        print(f"{frames} frames; buffers back in the pool: {stream.buffer_counts['in_pool']} of {stream.buffer_count}")


if __name__ == "__main__":
    main()
