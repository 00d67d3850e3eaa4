"""Streaming on the virtual camera: frames as views of the pipeline's buffers,
when the buffers come back, and how a loop ends (count, stop, time-out, a
program that holds every buffer, Ctrl-C)."""

import gc
import os
import signal
import threading
import time
from collections.abc import Iterator

import numpy
import pytest

import lxapputils


def pool_is_full(stream: lxapputils.Stream) -> bool:
    counts = stream.buffer_counts
    return counts["in_pool"] == stream.buffer_count and sum(counts.values()) == stream.buffer_count


@pytest.fixture
def slow(device: lxapputils.Device) -> Iterator[lxapputils.Device]:
    """The camera at one frame every ten seconds: a wait for a frame waits."""
    device.features["FrameDelivery"] = "RealTime"
    device.features["AcquisitionFrameRate"] = 0.1
    yield device


def test_the_array_is_the_buffers_memory(device: lxapputils.Device) -> None:
    device.features["TestPattern"] = "GreyHorizontalRamp"
    with device.stream(buffers=4) as stream:
        for frame in stream.frames(count=3, timeout=10.0):
            array = frame.array
            assert array.__array_interface__["data"][0] == frame._image_address
            assert not array.flags.owndata and array.flags.writeable
            assert (array.shape, array.dtype, array.strides) == ((48, 64), numpy.uint8, (64, 1))
            assert frame.array is array
            # One memory: a write through the image shows in the payload's bytes.
            array[0, 0] = 123
            assert frame.data[0] == 123 and frame.data.size == frame.payload_size == 64 * 48
            assert array[1, :10].tolist() == list(range(10))
            frame.release()


@pytest.mark.parametrize("pixel_format, shape, dtype, strides", [
    ("Mono8", (48, 64), numpy.uint8, (64, 1)),
    ("Mono12", (48, 64), numpy.uint16, (128, 2)),
    ("Mono16", (48, 64), numpy.uint16, (128, 2)),
    ("BayerRG8", (48, 64), numpy.uint8, (64, 1)),
    ("RGB8", (48, 64, 3), numpy.uint8, (192, 3, 1)),
    ("BGRa8", (48, 64, 4), numpy.uint8, (256, 4, 1)),
])
def test_shape_and_dtype_follow_the_pixel_format(device: lxapputils.Device, pixel_format: str,
                                                 shape: tuple[int, ...], dtype: type, strides: tuple[int, ...]) -> None:
    if pixel_format not in device.features.info("PixelFormat").entries:
        pytest.skip(f"the virtual camera has no {pixel_format}")
    device.features["PixelFormat"] = pixel_format
    device.features["TestPattern"] = "PseudoRandom"
    with device.stream(buffers=2) as stream:
        with next(iter(stream.frames(timeout=10.0))) as frame:
            array = frame.array
            assert (frame.pixel_format, array.shape, array.dtype, array.strides) == (
                pixel_format, shape, dtype, strides)
            assert array.__array_interface__["data"][0] == frame._image_address
            assert array.tobytes() == frame.data.tobytes()
            if dtype == numpy.uint16 and pixel_format == "Mono12":
                assert int(array.max()) < 4096


def test_a_packed_format_has_no_array_but_its_bytes(device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "Mono12p"
    with device.stream(buffers=2) as stream:
        with next(iter(stream.frames(timeout=10.0))) as frame:
            with pytest.raises(lxapputils.NotSupportedError, match="Mono12p"):
                frame.array
            assert frame.data.size == 64 * 48 * 12 // 8


def test_a_payload_without_image_has_no_array(device: lxapputils.Device) -> None:
    device.features["PayloadForm"] = "H264"
    with device.stream(buffers=2) as stream:
        with next(iter(stream.frames(timeout=30.0))) as frame:
            assert frame.payload_type == "H.264"
            with pytest.raises(lxapputils.NoDataError):
                frame.array
            assert frame.data[:4].tolist() in ([0, 0, 0, 1], [0, 0, 1, frame.data[3]])


def test_a_multi_part_payload_gives_its_parts(device: lxapputils.Device) -> None:
    device.features["PayloadForm"] = "MultiPart"
    with device.stream(buffers=2) as stream:
        with next(stream.frames(timeout=10.0)) as frame:
            assert frame.payload_type == "Multi-Part"
            parts = frame.parts
            assert parts and parts[0].data_type == "2DImage"
            image = parts[0].array
            assert image.shape == (48, 64) and image.dtype == numpy.uint8
            start = image.__array_interface__["data"][0] - frame.data.__array_interface__["data"][0]
            assert 0 <= start < frame.payload_size  # a view into the payload
            assert all(part.array.size > 0 for part in parts[1:])
        assert stream.buffer_counts["in_application"] == 1  # the kept image holds the buffer
        del image, parts
        assert stream.buffer_counts["in_application"] == 0


def test_attributes_and_chunks(device: lxapputils.Device) -> None:
    device.features["ChunkModeActive"] = True
    with device.stream(buffers=4) as stream:
        frames = list(stream.frames(count=2, timeout=10.0))
        first, second = frames
        assert second.block_id == first.block_id + 1
        assert second.timestamp > first.timestamp and second.reception_time >= first.reception_time > 0
        assert (first.payload_type, first.result.ok, first.result.code_name) == ("Image", True, "OK")
        chunks = first.chunks
        assert (chunks["ChunkWidth"], chunks["ChunkHeight"], chunks["ChunkPixelFormat"]) == (64, 48, "Mono8")
        assert chunks["ChunkTimestamp"] == first.timestamp
        assert second.chunks["ChunkTimestamp"] == second.timestamp
        # The chunk features read only from a frame.
        with pytest.raises(lxapputils.AccessDeniedError):
            device.features["ChunkWidth"]
        assert first.array.shape == (48, 64)
    device.features["ChunkModeActive"] = False
    with device.stream(buffers=2) as stream:
        with next(iter(stream.frames(timeout=10.0))) as frame:
            assert frame.chunks == {}


def test_arrays_kept_after_the_loop_stay_valid_until_dropped(device: lxapputils.Device) -> None:
    device.features["TestPattern"] = "PseudoRandom"
    kept = []
    copies = []
    with device.stream(buffers=6) as stream:
        for frame in stream.frames(count=50, timeout=10.0):
            if frame.block_id % 10 == 0:
                kept.append(frame.array)
                copies.append(frame.array.copy())
        del frame
        assert stream.buffer_counts["in_application"] == len(kept) == 5
    # The stream has stopped; the kept buffers are still the program's.
    assert stream.buffer_counts["in_application"] == 5
    for array, copy in zip(kept, copies):
        assert numpy.array_equal(array, copy)
    del array
    kept.clear()
    gc.collect()
    assert pool_is_full(stream)


def test_release_gives_the_buffer_back_at_once(device: lxapputils.Device) -> None:
    with device.stream(buffers=4) as stream:
        frame = next(iter(stream.frames(timeout=10.0)))
        assert stream.buffer_counts["in_application"] == 1
        frame.release()
        frame.release()
        assert frame.released and stream.buffer_counts["in_application"] == 0
        with pytest.raises(ValueError, match="released"):
            frame.array
        with pytest.raises(ValueError):
            frame.block_id
        with next(iter(stream.frames(timeout=10.0))) as frame:
            assert stream.buffer_counts["in_application"] == 1
        assert frame.released and stream.buffer_counts["in_application"] == 0


def test_releasing_a_frame_whose_array_is_in_use_waits_for_the_array(device: lxapputils.Device) -> None:
    with device.stream(buffers=4) as stream:
        with next(iter(stream.frames(timeout=10.0))) as frame:
            array = frame.array
            row = frame.data[:64].copy()
        assert frame.released
        # The buffer stays with the array, which still shows the image.
        assert stream.buffer_counts["in_application"] == 1
        assert array[0].tobytes() == row.tobytes()
        del array
        assert stream.buffer_counts["in_application"] == 0


def test_a_loop_that_lets_go_of_its_frames_never_starves(device: lxapputils.Device) -> None:
    with device.stream(buffers=2) as stream:
        ids = [frame.block_id for frame in stream.frames(count=200, timeout=10.0)]
        assert ids == sorted(ids) and len(ids) == 200


def test_a_program_that_holds_every_buffer_is_told(device: lxapputils.Device) -> None:
    with device.stream(buffers=3) as stream:
        frames = stream.frames(timeout=None)
        held = [next(frames) for _ in range(3)]
        with pytest.raises(lxapputils.PoolExhaustedError, match="all 3 buffers") as caught:
            next(frames)
        assert isinstance(caught.value, lxapputils.StateError)
        held.pop().release()
        assert next(frames).block_id > held[-1].block_id


def test_no_frame_within_the_timeout(slow: lxapputils.Device) -> None:
    with slow.stream(buffers=2) as stream:
        frames = stream.frames(timeout=10.0)
        next(frames).release()  # the first comes at once
        with pytest.raises(lxapputils.TimeoutError) as caught:
            next(stream.frames(timeout=0.2))
        assert isinstance(caught.value, TimeoutError) and "200 ms" in str(caught.value)
        with pytest.raises(lxapputils.InvalidParameterError):
            stream.frames(timeout=-1.0)


def test_the_wait_releases_the_gil(slow: lxapputils.Device) -> None:
    counted = 0
    stop = threading.Event()

    def count() -> None:
        nonlocal counted
        while not stop.is_set():
            counted += 1

    with slow.stream(buffers=2) as stream:
        next(stream.frames(timeout=10.0)).release()
        thread = threading.Thread(target=count)
        thread.start()
        with pytest.raises(lxapputils.TimeoutError):
            next(stream.frames(timeout=0.5))
        before = counted
        time.sleep(0.05)
        stop.set()
        thread.join()
    # The other thread ran while this one waited for the frame.
    assert before > 1000


def test_a_stop_from_another_thread_ends_the_loop(slow: lxapputils.Device) -> None:
    with slow.stream(buffers=2) as stream:
        next(stream.frames(timeout=10.0)).release()
        frames = stream.frames(timeout=None)
        stopper = threading.Timer(0.3, stream.stop)
        stopper.start()
        assert list(frames) == []
        stopper.join()
        assert not stream.is_started and pool_is_full(stream)


def test_frames_of_a_stream_not_started(device: lxapputils.Device) -> None:
    stream = device.stream(buffers=2)
    with pytest.raises(lxapputils.StateError, match="not started"):
        stream.frames()
    stream.start()
    with pytest.raises(lxapputils.StateError):
        stream.start()
    next(stream.frames(timeout=10.0)).release()
    stream.stop()
    stream.close()
    stream.close()
    assert not stream.is_open


def test_ctrl_c_while_waiting_stops_the_stream(slow: lxapputils.Device) -> None:
    def loop(stream: lxapputils.Stream) -> None:
        # One frame comes at once, the next in ten seconds: Ctrl-C comes
        # while the loop waits for it.
        for frame in stream.frames(timeout=None):
            frame.array
            threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()

    with slow.stream(buffers=4) as stream:
        with pytest.raises(KeyboardInterrupt):
            loop(stream)
        # Stopped by the loop itself, before the block ends.
        assert not stream.is_started
    gc.collect()
    assert pool_is_full(stream)


def test_ctrl_c_in_the_loop_body_stops_the_stream(device: lxapputils.Device) -> None:
    def loop(stream: lxapputils.Stream) -> None:
        for frame in stream.frames(timeout=10.0):
            if frame.block_id == 20:
                signal.raise_signal(signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        with device.stream(buffers=4) as stream:
            loop(stream)
    gc.collect()
    assert not stream.is_started and pool_is_full(stream)


def rss_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_hundred_thousand_frames_keep_memory_flat(device: lxapputils.Device) -> None:
    device.features["Width"] = 16
    device.features["Height"] = 16
    with device.stream(buffers=8) as stream:
        frames = stream.frames(timeout=10.0)
        for frame in frames:
            frame.array
            if frame.block_id == 10_000:
                break
        del frame
        gc.collect()
        before = rss_bytes()
        count = 0
        for frame in stream.frames(count=90_000, timeout=10.0):
            frame.array.sum()
            count += 1
        del frame
        gc.collect()
        after = rss_bytes()
        assert count == 90_000
    assert pool_is_full(stream)
    # A leak of one object a frame would be several MiB.
    assert after - before < 2 * 1024 * 1024, f"resident memory grew by {after - before} bytes"
