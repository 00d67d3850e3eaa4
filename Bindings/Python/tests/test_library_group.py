"""CameraGroup: two virtual cameras started together and triggered in step."""

import logging
import threading
import time
from collections.abc import Iterator

import pytest

import lxapputils

WAIT_S = 60.0


def wait_until(condition, what: str) -> None:
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.002)


class Counting(lxapputils.DisplayThread):
    def __init__(self) -> None:
        super().__init__()
        self.done = 0

    def on_buffer_done(self, frame: lxapputils.Frame) -> None:
        self.done += 1


@pytest.fixture
def cameras() -> Iterator[list[lxapputils.Stream]]:
    devices = [lxapputils.open("virtual") for _ in range(2)]
    for device in devices:
        device.features["Width"] = 64
        device.features["Height"] = 48
    streams = [device.stream() for device in devices]
    yield streams
    for device in devices:
        device.close()


def test_software_triggers_make_complete_sets(cameras: list[lxapputils.Stream]) -> None:
    # A window long enough for any load: every set closes because it is complete.
    group = lxapputils.CameraGroup(trigger="software", match_window_us=30_000_000)
    displays = [Counting(), Counting()]
    assert [group.add_camera(f"cam{index}", stream, display, buffers=4)
            for index, (stream, display) in enumerate(zip(cameras, displays))] == [0, 1]
    assert group.camera_count == 2 and group.camera_name(1) == "cam1"
    sets: list[lxapputils.CameraGroupSet] = []
    lock = threading.Lock()

    def closed(one: lxapputils.CameraGroupSet) -> None:
        with lock:
            sets.append(one)

    group.on_set_closed = closed
    with group:
        assert group.is_started and group.is_camera_streaming(0)
        for count in range(1, 6):
            group.trigger()
            wait_until(lambda: len(sets) >= count and all(d.done >= count for d in displays), f"set {count}")
        statistics = group.statistics()
    assert not group.is_started
    assert [one.index for one in sets[:5]] == [1, 2, 3, 4, 5]
    assert all(one.complete for one in sets[:5])
    frames = sets[0].frames
    assert len(frames) == 2 and all(frame is not None and frame.present and frame.complete for frame in frames)
    assert [frame.block_id for frame in frames if frame is not None] == [1, 1]
    assert statistics["triggers"] == 5 and statistics["complete_sets"] == 5
    assert statistics["max_spread_us"] >= statistics["last_spread_us"]


def test_group_errors_and_a_raising_callback(
    cameras: list[lxapputils.Stream], caplog: pytest.LogCaptureFixture
) -> None:
    group = lxapputils.CameraGroup(match_window_us=30_000_000)
    with pytest.raises(ValueError):
        group.trigger_mode = "hardware"
    with pytest.raises(lxapputils.InvalidParameterError):
        group.start()  # no cameras
    group.add_camera("left", cameras[0])
    with pytest.raises(lxapputils.InvalidParameterError):
        group.add_camera("left", cameras[1])
    with pytest.raises(IndexError):
        group.camera_name(3)
    group.trigger_mode = "software"
    with pytest.raises(lxapputils.StateError):
        group.trigger()  # not started

    def broken(one: lxapputils.CameraGroupSet) -> None:
        raise RuntimeError(f"cannot take set {one.index}")

    group.on_set_closed = broken
    with caplog.at_level(logging.ERROR, logger="lxapputils"):
        group.start()
        with pytest.raises(lxapputils.StateError):
            group.trigger_mode = "none"
        group.trigger()
        wait_until(lambda: "cannot take set 1" in caplog.text, "the callback's failure")
        group.stop()
    assert "CameraGroup.on_set_closed" in caplog.text


def test_dropping_a_started_group_stops_its_cameras(cameras: list[lxapputils.Stream]) -> None:
    group = lxapputils.CameraGroup()
    display = Counting()
    group.add_camera("only", cameras[0], display)
    group.start()
    wait_until(lambda: display.done >= 3, "3 frames")
    del group
    assert not display.running


class Widths(Counting):
    def __init__(self) -> None:
        super().__init__()
        self.width = 0

    def on_buffer_done(self, frame: lxapputils.Frame) -> None:
        self.width = frame.width
        super().on_buffer_done(frame)


def test_a_camera_without_frames_is_ended_with_the_reason_and_reopened() -> None:
    devices = [lxapputils.open("virtual") for _ in range(2)]
    for device in devices:
        device.features["Width"] = 64
        device.features["Height"] = 48
    group = lxapputils.CameraGroup()
    displays = [Widths(), Widths()]
    for index, (device, display) in enumerate(zip(devices, displays)):
        group.add_camera(f"cam{index}", device.stream(), display, buffers=4)
    # Far longer than a frame period of the camera that goes on, on any machine.
    group.frame_timeout_ms = 3000
    group.set_reconnect_id(1, "virtual")
    assert group.reconnect_id(1) == "virtual" and group.reconnect_id(0) == ""
    assert group.diagnose_no_frames(0)[0] == "not_started"
    reopened: list[tuple[int, str, int]] = []
    failures = [1]

    def reopen(index: int, name: str, gap_us: int) -> None:
        reopened.append((index, name, gap_us))
        if failures[0] > 0:
            failures[0] -= 1
            raise RuntimeError("settings not ready")
        # The camera came back with its defaults: its settings are put back.
        devices[index].features["Width"] = 32

    group.on_camera_reopened = reopen
    try:
        with group:
            with pytest.raises(lxapputils.StateError):
                group.frame_timeout_ms = 0
            wait_until(lambda: displays[1].done >= 3, "frames of the second camera")
            # The camera answers but stops sending, as one that restarted would.
            devices[1].features["AcquisitionStop"]()
            wait_until(lambda: group.camera_reconnects(1) == 1, "the camera's return")
            assert [entry[:2] for entry in reopened] == [(1, "cam1"), (1, "cam1")]
            assert reopened[-1][2] >= 3_000_000
            assert group.camera_end(1) == ("none", "")
            assert not group.is_camera_reopening(1)
            done = displays[1].done
            wait_until(lambda: displays[1].done >= done + 3, "frames after the return")
            assert displays[1].width == 32
            assert group.camera_end(0) == ("none", "") and group.is_camera_streaming(0)
    finally:
        for device in devices:
            device.close()


def test_a_camera_in_trigger_mode_is_named_and_left_ended() -> None:
    devices = [lxapputils.open("virtual") for _ in range(2)]
    group = lxapputils.CameraGroup()
    ended: list[tuple[int, str]] = []
    group.on_camera_ended = lambda index, name: ended.append((index, name))
    for index, device in enumerate(devices):
        group.add_camera(f"cam{index}", device.stream(), buffers=4)
    group.frame_timeout_ms = 3000
    group.set_reconnect_id(1, "virtual")
    devices[1].features["TriggerMode"] = "On"
    try:
        with group:
            wait_until(lambda: group.has_camera_ended(1), "the end of the silent camera")
            kind, reason = group.camera_end(1)
            assert kind == "no_frames"
            assert reason.startswith("no frame for 3 s: the camera waits for triggers (TriggerMode is On")
            # Its own trigger mode would stop it again: it is not reopened.
            assert not group.is_camera_reopening(1)
            assert group.diagnose_no_frames(1)[0] == "trigger_mode"
            assert ended == [(1, "cam1")]
            assert group.is_camera_streaming(0)
    finally:
        for device in devices:
            device.close()
