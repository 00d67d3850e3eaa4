"""A frame lent to a callback (as the display thread's callbacks get theirs):
copies that may be kept, a frame that refuses every use after its callback,
and a callback that raises, logged with its traceback."""

import logging

import numpy
import pytest

import lxapputils
from lxapputils import _lxapputils


def test_a_borrowed_frame_is_valid_only_during_its_callback(device: lxapputils.Device) -> None:
    device.features["TestPattern"] = "PseudoRandom"
    device.features["ChunkModeActive"] = True
    seen: dict[str, object] = {}

    def callback(frame: lxapputils.Frame) -> None:
        seen["frame"] = frame
        seen["array"] = frame.array
        seen["data"] = frame.data
        seen["expected"] = bytes(frame.data[:frame.width * frame.height])
        seen["chunks"] = frame.chunks
        assert frame.borrowed and not frame.released
        # A copy, which the program may keep.
        assert frame.array.flags.owndata or frame.array.base is not None
        assert frame.array.__array_interface__["data"][0] != frame._image_address

    with device.stream(buffers=2) as stream:
        _lxapputils._with_borrowed_frame(stream, callback)
        assert stream.buffer_counts["in_application"] == 0
        frame = seen["frame"]
        assert isinstance(frame, lxapputils.Frame) and frame.released
        with pytest.raises(ValueError, match="only during its callback"):
            frame.array
        with pytest.raises(ValueError):
            frame.block_id
        # What the callback kept is its own and unchanged by later frames.
        for later in stream.frames(count=4, timeout=10.0):
            later.release()
        array = seen["array"]
        assert isinstance(array, numpy.ndarray) and array.tobytes() == seen["expected"]
        assert seen["chunks"] == {"ChunkWidth": 64, "ChunkHeight": 48, "ChunkOffsetX": 0, "ChunkOffsetY": 0,
                                  "ChunkPixelFormat": "Mono8", "ChunkStride": 64,
                                  "ChunkTimestamp": seen["chunks"]["ChunkTimestamp"]}  # type: ignore[index]


def test_a_callback_that_raises_is_logged_and_the_caller_goes_on(device: lxapputils.Device,
                                                                 caplog: pytest.LogCaptureFixture) -> None:
    def callback(frame: lxapputils.Frame) -> None:
        raise RuntimeError(f"bad frame {frame.block_id}")

    with device.stream(buffers=2) as stream:
        with caplog.at_level(logging.ERROR, logger="lxapputils"):
            _lxapputils._with_borrowed_frame(stream, callback)
            _lxapputils._with_borrowed_frame(stream, callback)
        assert stream.buffer_counts["in_application"] == 0
    records = [record for record in caplog.records if record.name == "lxapputils"]
    assert len(records) == 2
    assert "_with_borrowed_frame's callback" in records[0].getMessage()
    assert records[0].exc_info is not None and records[0].exc_info[0] is RuntimeError
    assert "bad frame" in caplog.text and "Traceback" in caplog.text and "in callback" in caplog.text
