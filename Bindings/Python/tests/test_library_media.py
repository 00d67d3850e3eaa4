"""Mp4Writer and H264Decoder: recording arrays and frames, decoding frames and bytes."""

import json
import shutil
import subprocess
from pathlib import Path

import numpy
import pytest

import lxapputils

pytestmark = pytest.mark.skipif(not lxapputils.media_available(), reason="no media backend on this system")


def probe(path: Path) -> dict:
    """What ffprobe reads in the file: its video stream and frames."""
    if shutil.which("ffprobe") is None:
        pytest.skip("ffprobe is not installed")
    output = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_entries", "frame=pts_time",
         "-of", "json", str(path)],
        check=True, capture_output=True, text=True, timeout=120,
    ).stdout
    return json.loads(output)


def picture(index: int, height: int = 48, width: int = 64) -> numpy.ndarray:
    image = numpy.zeros((height, width, 3), numpy.uint8)
    image[..., 0] = numpy.linspace(0, 255, width, dtype=numpy.uint8)[None, :]
    image[:, (index * 4) % width, :] = 255
    return image


@pytest.mark.parametrize("queue_depth", [0, 2, 16])
@pytest.mark.parametrize("layout", [lxapputils.Mp4Layout.STANDARD, lxapputils.Mp4Layout.FRAGMENTED])
def test_arrays_are_recorded_at_their_times(tmp_path: Path, layout: lxapputils.Mp4Layout, queue_depth: int) -> None:
    path = tmp_path / "arrays.mp4"
    with lxapputils.Mp4Writer(bitrate=0, layout=layout, queue_depth=queue_depth) as writer:
        assert writer.available and writer.layout == layout and writer.bitrate == 0
        assert writer.queue_depth == queue_depth
        writer.open(str(path), picture(0))
        assert writer.is_open
        grown = sum(writer.write(picture(index)) for index in range(20))
        # A frame given its time a second after the one before: the file keeps the gap.
        writer.write(picture(20), reception_time=20 * 33333 + 1_000_000)
    assert not writer.is_open and writer.last_error == ""
    assert grown <= path.stat().st_size
    probed = probe(path)
    stream = probed["streams"][0]
    assert (stream["codec_name"], stream["width"], stream["height"]) == ("h264", 64, 48)
    times = [float(frame["pts_time"]) for frame in probed["frames"]]
    assert len(times) == 21
    assert times[1] - times[0] == pytest.approx(1 / 30, abs=0.002)
    assert times[20] - times[19] == pytest.approx(1.0, abs=0.002)


def test_frames_are_recorded_with_the_cameras_timing(tmp_path: Path, device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "BayerRG8"
    device.features["AcquisitionFrameRate"] = 10.0
    path = tmp_path / "frames.mp4"
    writer = lxapputils.Mp4Writer(layout=lxapputils.Mp4Layout.FRAGMENTED)
    with device.stream(buffers=8) as stream:
        for index, frame in enumerate(stream.frames(count=12, timeout=60.0)):
            with frame:
                if index == 0:
                    writer.open(str(path), frame)
                writer.write(frame)
    writer.close()
    times = [float(frame["pts_time"]) for frame in probe(path)["frames"]]
    assert len(times) == 12
    # Frames as fast as queued carry reception times of 10 per second.
    assert times[-1] - times[0] == pytest.approx(1.1, abs=0.01)


def test_recording_errors(tmp_path: Path) -> None:
    writer = lxapputils.Mp4Writer()
    with pytest.raises(lxapputils.NotInitializedError):
        writer.write(picture(0))
    with pytest.raises(lxapputils.NotInitializedError):
        writer.close()
    with pytest.raises(lxapputils.CannotOpenFileError):
        writer.open(str(tmp_path / "missing" / "file.mp4"), picture(0))
    writer.open(str(tmp_path / "file.mp4"), picture(0))
    with pytest.raises(lxapputils.NotSupportedError):
        writer.write(picture(0, height=32))
    writer.write(picture(1))
    writer.close()
    with pytest.raises(TypeError):
        writer.layout = 5  # type: ignore[assignment]
    with pytest.raises(lxapputils.InvalidParameterError):
        writer.queue_depth = 17
    with pytest.raises(lxapputils.InvalidParameterError):
        lxapputils.Mp4Writer(queue_depth=17)
    assert writer.queue_depth == 2


def test_decoding_the_cameras_h264_frames_and_their_bytes(device: lxapputils.Device) -> None:
    device.features["PayloadForm"] = "H264"
    device.features["TestPattern"] = "GreyHorizontalRamp"
    from_frames = lxapputils.H264Decoder("RGB8")
    from_bytes = lxapputils.H264Decoder("Mono8", low_latency=True)
    assert from_frames.available and from_frames.low_latency
    pictures: list[numpy.ndarray] = []
    greys: list[numpy.ndarray] = []
    with device.stream(buffers=8) as stream:
        for frame in stream.frames(count=10, timeout=60.0):
            with frame:
                assert frame.payload_type == "H.264"
                pictures += from_frames.decode(frame)
                greys += from_bytes.decode(bytes(frame.data))
    pictures += from_frames.flush()
    greys += from_bytes.flush()
    assert len(pictures) == 10 and len(greys) == 10
    assert pictures[0].shape == (48, 64, 3) and greys[0].shape == (48, 64)
    # The horizontal ramp: one level per pixel, within the coding loss.
    expected = numpy.arange(64, dtype=numpy.float64)
    assert numpy.abs(greys[-1].mean(axis=0) - expected).max() < 6
    assert numpy.abs(pictures[-1][..., 1].mean(axis=0) - expected).max() < 6


def test_decoding_errors() -> None:
    decoder = lxapputils.H264Decoder()
    assert decoder.retrieve() is None
    # A slice before any sequence parameter set: the decoder has not started.
    with pytest.raises(lxapputils.NotInitializedError):
        decoder.process(b"\x00\x00\x00\x01\x65\x88\x84\x00")
    with pytest.raises(ValueError):
        decoder.process(b"")
    with pytest.raises(TypeError):
        decoder.process(42)  # type: ignore[arg-type]
    assert decoder.flush() == []
    with pytest.raises(lxapputils.NotSupportedError):
        lxapputils.H264Decoder("BayerRG8")


@pytest.mark.parametrize("layout", [lxapputils.Mp4Layout.STANDARD, lxapputils.Mp4Layout.FRAGMENTED])
def test_a_recording_reads_back_and_decodes(tmp_path: Path, layout: lxapputils.Mp4Layout) -> None:
    path = str(tmp_path / "recording.mp4")
    with lxapputils.Mp4Writer(bitrate=0, layout=layout) as writer:
        writer.open(path, picture(0))
        for index in range(12):
            writer.write(picture(index))
    with lxapputils.Mp4Reader(path) as reader:
        units = list(reader)
        assert reader.read() is None
    assert len(units) == 12 and all(isinstance(unit, bytes) for unit in units)
    # Annex B, the sequence parameter set with the first key frame.
    nal_types = [unit[0] & 0x1F for unit in units[0].split(b"\x00\x00\x01")[1:]]
    assert units[0].startswith(b"\x00\x00\x00\x01") and 7 in nal_types and 5 in nal_types
    pictures = list(lxapputils.H264Decoder("RGB8").decode_file(path))
    assert len(pictures) == 12
    for index, decoded in enumerate(pictures):
        assert decoded.shape == (48, 64, 3)
        # The bright column of each picture stands where it was recorded.
        assert int(decoded[:, :, 1].mean(axis=0).argmax()) == (index * 4) % 64
    decoder = lxapputils.H264Decoder("Mono8")
    fed = [picture for unit in units for picture in decoder.decode(unit)] + decoder.flush()
    assert len(fed) == 12


def test_reading_files_that_are_not_recordings(tmp_path: Path) -> None:
    with pytest.raises(lxapputils.CannotOpenFileError) as error:
        lxapputils.Mp4Reader(str(tmp_path / "absent.mp4"))
    assert "absent.mp4" in str(error.value)
    (tmp_path / "text.mp4").write_text("not a movie\n")
    with pytest.raises(lxapputils.CannotOpenFileError):
        lxapputils.Mp4Reader(str(tmp_path / "text.mp4"))
    with pytest.raises(lxapputils.CannotOpenFileError):
        next(iter(lxapputils.H264Decoder().decode_file(str(tmp_path / "text.mp4"))))
