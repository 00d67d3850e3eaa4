"""Records five seconds of a camera into an MP4 file (H.264).

    python examples/python/record.py [--device virtual] [--output recording.mp4]
                                     [--seconds 5] [--fragmented]

A display thread hands every buffer to on_buffer_done, which writes it to the
file with the camera's own timing; the main thread prints the stream's
statistics once a second meanwhile. With --fragmented the file stays readable
up to its last second even if the recording is cut short.
"""

import argparse
import threading
import time

import lxapputils


class Recorder(lxapputils.DisplayThread):
    """Writes every frame of the stream to an Mp4Writer, from the display thread."""

    def __init__(self, writer: lxapputils.Mp4Writer, path: str) -> None:
        super().__init__()
        self.writer = writer
        self.path = path
        self.frames = 0
        self.lock = threading.Lock()

    def on_buffer_done(self, frame: lxapputils.Frame) -> None:
        # The frame is valid during this call only; the writer converts it at once.
        if not self.writer.is_open:
            self.writer.open(self.path, frame)
        self.writer.write(frame)
        with self.lock:
            self.frames += 1

    def on_buffer_log(self, text: str) -> None:
        print(text.strip())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--device", default="virtual", help="what lxview's --device takes (default: virtual)")
    parser.add_argument("--output", default="recording.mp4", help="the MP4 file (default: recording.mp4)")
    parser.add_argument("--seconds", default=5.0, type=float, help="how long to record (default: 5)")
    parser.add_argument("--fragmented", action="store_true", help="write a fragmented MP4 file")
    arguments = parser.parse_args()

    if not lxapputils.media_available():
        raise SystemExit("recording needs the media backend (FFmpeg), which this system lacks")
    layout = lxapputils.Mp4Layout.FRAGMENTED if arguments.fragmented else lxapputils.Mp4Layout.STANDARD
    with lxapputils.open(arguments.device) as device, lxapputils.Mp4Writer(layout=layout) as writer:
        recorder = Recorder(writer, arguments.output)
        recorder.buffer_log_errors = True
        with device.stream(buffers=16) as stream:
            info = lxapputils.StreamInfo(stream)
            recorder.start(stream)
            end = time.monotonic() + arguments.seconds
            while time.monotonic() < end:
                time.sleep(min(1.0, max(0.0, end - time.monotonic())))
                print(info.statistics(recorder.fps))
            recorder.stop()
        print(info.warnings())
        print(info.errors())
    if writer.last_error:
        print(f"the file may be incomplete: {writer.last_error}")
    print(f"{arguments.output}: {recorder.frames} frames")


if __name__ == "__main__":
    main()
