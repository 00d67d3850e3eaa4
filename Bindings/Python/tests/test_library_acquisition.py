"""AcquisitionStateManager with Python callbacks, and StreamInfo, on the virtual camera."""

import logging
import threading
import time
import weakref

import pytest

import lxapputils

WAIT_S = 60.0

LOCKED = lxapputils.AcquisitionState.LOCKED
UNLOCKED = lxapputils.AcquisitionState.UNLOCKED


def test_start_and_stop_tell_the_callbacks_on_the_callers_thread(device: lxapputils.Device) -> None:
    stream = device.stream(buffers=4)
    manager = lxapputils.AcquisitionStateManager(device, stream)
    assert manager.state == UNLOCKED and manager.source == 0 and manager.device is device
    heard: list[tuple[object, lxapputils.AcquisitionState, str]] = []
    manager.register_callback(lambda who, state: heard.append((who, state, threading.current_thread().name)))
    manager.start()
    assert manager.state == LOCKED
    assert device.features["TLParamsLocked"] == 1
    with pytest.raises(lxapputils.StateError):
        manager.start()
    manager.stop()
    assert [(who is manager, state) for who, state, _ in heard] == [(True, LOCKED), (True, UNLOCKED)]
    assert {name for _, _, name in heard} == {threading.current_thread().name}
    stream.close()


def test_registering_twice_and_unregistering_a_stranger_raise(device: lxapputils.Device) -> None:
    manager = lxapputils.AcquisitionStateManager(device)
    heard: list[lxapputils.AcquisitionState] = []

    def callback(_: lxapputils.AcquisitionStateManager, state: lxapputils.AcquisitionState) -> None:
        heard.append(state)

    manager.register_callback(callback)
    with pytest.raises(lxapputils.GenericError):
        manager.register_callback(callback)
    with pytest.raises(TypeError):
        manager.register_callback(42)  # type: ignore[arg-type]
    manager.start()
    manager.unregister_callback(callback)
    with pytest.raises(lxapputils.NotFoundError):
        manager.unregister_callback(callback)
    manager.stop()
    assert heard == [LOCKED]


def test_a_callback_may_unregister_itself_while_it_is_told(device: lxapputils.Device) -> None:
    manager = lxapputils.AcquisitionStateManager(device)
    heard: list[str] = []

    def once(who: lxapputils.AcquisitionStateManager, state: lxapputils.AcquisitionState) -> None:
        heard.append("once")
        who.unregister_callback(once)

    def always(who: lxapputils.AcquisitionStateManager, state: lxapputils.AcquisitionState) -> None:
        heard.append("always")

    manager.register_callback(once)
    manager.register_callback(always)
    manager.start()
    manager.stop()
    assert heard == ["once", "always", "always"]


def test_the_automatic_stop_is_told_on_the_streams_thread_and_a_raising_callback_is_logged(
    device: lxapputils.Device, caplog: pytest.LogCaptureFixture
) -> None:
    device.features["AcquisitionMode"] = "MultiFrame"
    device.features["AcquisitionFrameCount"] = 5
    heard: list[tuple[lxapputils.AcquisitionState, str]] = []

    def callback(_: lxapputils.AcquisitionStateManager, state: lxapputils.AcquisitionState) -> None:
        heard.append((state, threading.current_thread().name))
        raise ValueError(f"callback refuses {state.name}")

    stream = device.stream(buffers=8)
    manager = lxapputils.AcquisitionStateManager.of_stream(stream)
    manager.register_callback(callback)
    with caplog.at_level(logging.ERROR, logger="lxapputils"):
        with stream:
            frames = [frame.block_id for frame in stream.frames(count=5, timeout=WAIT_S)]
            deadline = time.monotonic() + WAIT_S
            while len(heard) < 2 and time.monotonic() < deadline:
                time.sleep(0.005)
            assert manager.state == UNLOCKED
    assert frames == [1, 2, 3, 4, 5]
    assert heard[0][0] == LOCKED and heard[1][0] == UNLOCKED
    # The stop came from the stream's own thread, not from this one.
    assert heard[1][1] != threading.current_thread().name
    assert "callback refuses LOCKED" in caplog.text and "callback refuses UNLOCKED" in caplog.text


def test_stream_info_texts_and_counters(device: lxapputils.Device) -> None:
    stream = device.stream(buffers=8)
    info = lxapputils.StreamInfo(stream)
    # The rates wait for two images.
    assert info.statistics() == "GVSP/UDP Stream: 0 images    N/A FPS    N/A Mbps     Display: N/A FPS"
    with stream:
        for frame in stream.frames(count=10, timeout=WAIT_S):
            frame.release()
        counters = info.counters()
        assert counters["BlockCount"] >= 10
        assert counters["LastError"] == "OK" and counters["ErrorCount"] == 0
        assert isinstance(counters["AcquisitionRate"], float)
        statistics = info.statistics(display_fps=25)
        assert " images " in statistics and statistics.endswith("Display: 25 FPS")
        assert info.warnings() == "Warnings: N/A"
        assert info.errors() == "Error count: 0    Last error: N/A"


def test_stream_info_shows_the_faults_of_the_stream(device: lxapputils.Device) -> None:
    device.features["FaultMissingPacketsInterval"] = 2
    device.features["FaultResendInterval"] = 3
    with device.stream(buffers=8) as stream:
        info = lxapputils.StreamInfo(stream)
        for frame in stream.frames(count=12, timeout=WAIT_S):
            frame.release()
        # Stopped, the counters hold still while they are compared.
        stream.stop()
        counters = info.counters()
        assert counters["ErrorCount"] >= 5 and counters["ResendPacketRequested"] >= 3
        assert info.errors().startswith(f"Error count: {counters['ErrorCount']}")
        assert "MISSING_PACKETS" in info.errors()
        assert "resends" in info.warnings()


def test_a_manager_dropped_while_its_callback_runs_ends_on_the_main_thread(device: lxapputils.Device) -> None:
    device.features["AcquisitionMode"] = "MultiFrame"
    device.features["AcquisitionFrameCount"] = 3
    entered = threading.Event()
    go_on = threading.Event()

    def holding(_: lxapputils.AcquisitionStateManager, state: lxapputils.AcquisitionState) -> None:
        if state == UNLOCKED:
            entered.set()
            go_on.wait(WAIT_S)

    stream = device.stream(buffers=8)
    manager = lxapputils.AcquisitionStateManager.of_stream(stream)
    manager.register_callback(holding)
    alive = weakref.ref(manager)
    with stream:
        # The automatic stop after three frames tells the callback on the stream's thread.
        assert entered.wait(WAIT_S)
        del manager
        go_on.set()
        deadline = time.monotonic() + WAIT_S
        while alive() is not None and time.monotonic() < deadline:
            time.sleep(0.002)
        assert alive() is None
