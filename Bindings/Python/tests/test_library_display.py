"""DisplayThread subclassed in Python, on the virtual camera."""

import logging
import threading
import time
import weakref

import numpy
import pytest

import lxapputils

# Generous: the machine that runs the tests may be very busy.
WAIT_S = 60.0


def wait_until(condition, what: str) -> None:
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.005)


class Recorder(lxapputils.DisplayThread):
    """Records every callback, in order, from the display thread."""

    def __init__(self) -> None:
        super().__init__()
        self.target_fps = 100000
        self.events: list[tuple[str, object]] = []
        self.threads: set[str] = set()
        self.kept: list[lxapputils.Frame] = []
        self.arrays: list[numpy.ndarray] = []

    def on_buffer_retrieved(self, frame: lxapputils.Frame) -> None:
        self.events.append(("retrieved", frame.block_id))

    def on_buffer_display(self, frame: lxapputils.Frame) -> None:
        self.threads.add(threading.current_thread().name)
        self.events.append(("display", frame.block_id))
        self.kept.append(frame)
        self.arrays.append(frame.array)

    def on_buffer_done(self, frame: lxapputils.Frame) -> None:
        self.events.append(("done", frame.block_id))

    def on_buffer_log(self, text: str) -> None:
        self.events.append(("log", text))

    def on_buffer_text_overlay(self, text: str) -> None:
        self.events.append(("overlay", text))

    def count(self, kind: str) -> int:
        return sum(1 for event in self.events if event[0] == kind)


def run(display: lxapputils.DisplayThread, stream: lxapputils.Stream, condition, what: str) -> None:
    display.start(stream)
    try:
        wait_until(condition, what)
    finally:
        display.stop()


def test_callbacks_come_in_order_for_every_buffer(device: lxapputils.Device) -> None:
    display = Recorder()
    display.buffer_log_all = True
    with device.stream(buffers=8) as stream:
        run(display, stream, lambda: display.count("done") >= 20, "20 buffers")
        assert stream.buffer_counts["in_application"] == 0
    # Per buffer: retrieved, its log, then overlay and display for a frame
    # that is due, then done; the block IDs count up.
    kinds = [kind for kind, _ in display.events]
    starts = [index for index, kind in enumerate(kinds) if kind == "retrieved"]
    passes = [kinds[begin:end] for begin, end in zip(starts, starts[1:])]
    assert len(passes) >= 19
    for one in passes:
        assert one in (["retrieved", "log", "done"], ["retrieved", "log", "overlay", "display", "done"]), one
    assert any("display" in one for one in passes)
    shown = [value for kind, value in display.events if kind == "display"]
    assert shown == sorted(shown) and len(set(shown)) == len(shown)
    # Every callback ran on the one display thread, not on this one.
    assert len(display.threads) == 1
    assert threading.current_thread().name not in display.threads


def test_a_callback_frame_expires_and_its_array_is_a_copy_that_stays(device: lxapputils.Device) -> None:
    device.features["TestPattern"] = "White"
    display = Recorder()
    with device.stream(buffers=4) as stream:
        run(display, stream, lambda: len(display.kept) >= 10, "10 frames shown")
    with pytest.raises(ValueError):
        _ = display.kept[0].array
    # Arrays made during the callback keep the pixels after the buffers went back.
    assert all(array.shape == (48, 64) and int(array.min()) == 255 for array in display.arrays)


def test_a_callback_that_raises_is_logged_and_the_thread_goes_on(
    device: lxapputils.Device, caplog: pytest.LogCaptureFixture
) -> None:
    class Raising(lxapputils.DisplayThread):
        def __init__(self) -> None:
            super().__init__()
            self.target_fps = 100000
            self.shown = 0

        def on_buffer_display(self, frame: lxapputils.Frame) -> None:
            self.shown += 1
            raise RuntimeError(f"broken display {self.shown}")

    display = Raising()
    with caplog.at_level(logging.ERROR, logger="lxapputils"):
        with device.stream(buffers=4) as stream:
            run(display, stream, lambda: display.shown >= 5, "5 frames after failures")
    failures = [record for record in caplog.records if record.name == "lxapputils"]
    assert len(failures) >= 5
    assert "on_buffer_display" in failures[0].getMessage()
    assert failures[0].exc_info is not None
    text = caplog.text
    assert "RuntimeError: broken display 1" in text
    # The traceback reaches into the callback that raised.
    assert 'raise RuntimeError(f"broken display {self.shown}")' in text


def test_callbacks_not_overridden_are_skipped_and_super_calls_work(device: lxapputils.Device) -> None:
    class DisplayOnly(lxapputils.DisplayThread):
        def __init__(self) -> None:
            super().__init__()
            self.target_fps = 100000
            self.shown = 0

        def on_buffer_display(self, frame: lxapputils.Frame) -> None:
            super().on_buffer_display(frame)
            self.shown += 1

    display = DisplayOnly()
    with device.stream(buffers=4) as stream:
        run(display, stream, lambda: display.shown >= 5, "5 frames")


def test_settings_round_trip_and_bad_values(device: lxapputils.Device) -> None:
    display = lxapputils.DisplayThread()
    assert display.target_fps == 30 and display.deinterlacing == lxapputils.Deinterlacing.WEAVING_HALF
    assert display.tap_geometry is None and not display.running
    display.target_fps = 12
    display.vsync = True
    display.keep_partial_images = True
    display.display_chunk_data = True
    display.deinterlacing = lxapputils.Deinterlacing.BLENDING
    display.tap_geometry = "Geometry_2XE_1Y"
    assert display.tap_geometry == "Geometry_2XE_1Y"
    with pytest.raises(ValueError):
        display.tap_geometry = "Geometry_7X"
    settings = display.save()
    assert settings["targetframerate"] == "12"
    other = lxapputils.DisplayThread()
    other.load(settings)
    assert (other.target_fps, other.vsync, other.keep_partial_images, other.display_chunk_data) == (12, True, True, True)
    assert other.deinterlacing == lxapputils.Deinterlacing.BLENDING
    # A value that does not parse keeps the setting it replaces.
    other.load({"targetframerate": "fast"})
    assert other.target_fps == 12


def test_start_twice_and_stop_from_the_display_thread_raise(device: lxapputils.Device) -> None:
    errors: list[BaseException] = []
    armed = threading.Event()

    class StopsItself(lxapputils.DisplayThread):
        def on_buffer_done(self, frame: lxapputils.Frame) -> None:
            if armed.is_set() and not errors:
                try:
                    self.stop(wait=True)
                except lxapputils.StateError as error:
                    errors.append(error)

    display = StopsItself()
    with device.stream(buffers=4) as stream:
        display.start(stream)
        with pytest.raises(lxapputils.StateError):
            display.start(stream)
        armed.set()
        wait_until(lambda: errors, "the refused stop")
        display.stop()
    assert not display.running


def test_latest_frame_is_borrowed_under_the_display_mutex(device: lxapputils.Device) -> None:
    device.features["TestPattern"] = "White"
    display = Recorder()
    with display.latest_frame() as frame:
        assert frame is None
    with device.stream(buffers=4) as stream:
        display.start(stream)
        wait_until(lambda: len(display.kept) >= 3, "3 frames")
        with display.latest_frame() as frame:
            assert frame is not None and frame.borrowed
            assert int(frame.array.min()) == 255
            # The display thread waits for this frame: stopping it here would never end.
            with pytest.raises(lxapputils.StateError):
                display.stop()
        with pytest.raises(ValueError):
            _ = frame.block_id
        display.stop()


def test_dropping_a_running_thread_stops_it_and_every_buffer_comes_back(device: lxapputils.Device) -> None:
    display = Recorder()
    with device.stream(buffers=4) as stream:
        display.start(stream)
        wait_until(lambda: display.count("done") >= 3, "3 buffers")
        alive = weakref.ref(display)
        del display
        # At once, or (when a callback held it last) soon on this thread.
        wait_until(lambda: alive() is None, "the object's end")
        counts = stream.buffer_counts
        assert counts["in_application"] == 0
        # The stream goes on delivering to its own consumer afterwards.
        assert next(iter(stream.frames(count=1))).block_id > 0


def test_dropped_while_its_callback_runs_the_thread_ends_on_the_main_thread(device: lxapputils.Device) -> None:
    entered = threading.Event()
    go_on = threading.Event()

    class Holding(lxapputils.DisplayThread):
        def on_buffer_done(self, frame: lxapputils.Frame) -> None:
            if not entered.is_set():
                entered.set()
                go_on.wait(WAIT_S)

    display = Holding()
    alive = weakref.ref(display)
    with device.stream(buffers=4) as stream:
        display.start(stream)
        assert entered.wait(WAIT_S)
        # The callback's own reference is the last one now: the object must
        # not end on the display thread, which could not stop itself.
        del display
        go_on.set()
        wait_until(lambda: alive() is None, "the object's end")
        assert stream.buffer_counts["in_application"] == 0


def test_chunk_data_reaches_the_overlay_and_the_frames(device: lxapputils.Device) -> None:
    device.features["ChunkModeActive"] = True
    chunks: list[dict[str, object]] = []

    class Chunks(Recorder):
        def on_buffer_display(self, frame: lxapputils.Frame) -> None:
            chunks.append(dict(frame.chunks))
            super().on_buffer_display(frame)

    display = Chunks()
    display.display_chunk_data = True
    with device.stream(buffers=4) as stream:
        run(display, stream, lambda: len(chunks) >= 3, "3 frames with chunks")
    overlays = [text for kind, text in display.events if kind == "overlay"]
    assert overlays and "ChunkWidth" in str(overlays[-1])
    assert chunks[-1]["ChunkWidth"] == 64 and chunks[-1]["ChunkHeight"] == 48


@pytest.mark.parametrize(
    ("deinterlacing", "height"),
    [(lxapputils.Deinterlacing.WEAVING_HALF, 48), (lxapputils.Deinterlacing.DISABLED, 24)],
)
def test_interlaced_fields_are_woven_into_frames(
    device: lxapputils.Device, deinterlacing: lxapputils.Deinterlacing, height: int
) -> None:
    device.features["ScanType"] = "Interlaced"
    display = Recorder()
    display.deinterlacing = deinterlacing
    with device.stream(buffers=8) as stream:
        run(display, stream, lambda: len(display.arrays) >= 6, "6 frames shown")
    assert {array.shape for array in display.arrays[2:]} == {(height, 64)}


@pytest.mark.parametrize(("reconstruct", "plain"), [(True, True), (False, False)])
def test_taps_are_reconstructed_when_the_geometry_is_set(
    device: lxapputils.Device, reconstruct: bool, plain: bool
) -> None:
    device.features["TestPattern"] = "GreyHorizontalRamp"
    device.features["DeviceTapGeometry"] = "Geometry_2XE_1Y"
    display = Recorder()
    display.tap_geometry = "Geometry_2XE_1Y" if reconstruct else None
    with device.stream(buffers=4) as stream:
        run(display, stream, lambda: len(display.arrays) >= 2, "2 frames shown")
    ramp = numpy.arange(64, dtype=numpy.uint8)
    assert numpy.array_equal(display.arrays[-1][0], ramp) == plain
