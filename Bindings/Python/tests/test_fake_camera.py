"""Aravis's fake GigE Vision camera, in a private network: the list, opening
by address, features, a refused write and a thousand frames."""

import numpy
import pytest

import lxapputils


def test_devices_lists_every_backend(fake_camera: str) -> None:
    found = {info.id: info for info in lxapputils.devices()}
    assert "virtual" in found
    fake = found["Aravis-Fake-GV01"]
    assert (fake.vendor, fake.model, fake.serial, fake.transport, fake.address) == (
        "Aravis", "Fake", "GV01", "GigE Vision", fake_camera)


@pytest.mark.parametrize("name", ["Aravis-Fake-GV01", "GV01", "127.0.0.1", "gev://127.0.0.1"])
def test_open_takes_what_lxview_takes(fake_camera: str, name: str) -> None:
    with lxapputils.open(name) as device:
        assert (device.info.serial, device.info.address) == ("GV01", fake_camera)
        assert device.features["DeviceVendorName"] == "Aravis"


def test_features_of_a_real_camera(fake_camera: str) -> None:
    with lxapputils.open(fake_camera) as device:
        features = device.features
        assert "Width" in features and len(list(features)) == len(features) > 10
        features["Width"] = 320
        assert features["Width"] == 320
        width = features.info("Width")
        assert width.type == "Integer" and width.writable and width.max is not None and width.max >= 320
        assert isinstance(features["AcquisitionFrameRate"], float)
        assert isinstance(features["PixelFormat"], str)
        assert isinstance(features["AcquisitionStart"], lxapputils.Command)


def test_a_refused_write(fake_camera: str) -> None:
    with lxapputils.open(fake_camera) as device:
        before = device.features["Width"]
        with pytest.raises(lxapputils.OverflowError):
            device.features["Width"] = 1 << 20
        with pytest.raises(lxapputils.AccessDeniedError):
            device.features["DeviceVendorName"] = "Other"
        with device.stream(buffers=4) as stream:
            with pytest.raises(lxapputils.AccessDeniedError):
                device.features["Width"] = 64
            next(stream.frames(timeout=10.0)).release()
        assert device.features["Width"] == before


def test_a_thousand_frames(fake_camera: str) -> None:
    with lxapputils.open(fake_camera) as device:
        device.features["Width"] = 64
        device.features["Height"] = 48
        device.features["AcquisitionFrameRate"] = 1000.0
        ids = []
        with device.stream(buffers=16) as stream:
            for frame in stream.frames(count=1000, timeout=10.0):
                with frame:
                    if frame.result.ok:
                        assert (frame.array.shape, frame.array.dtype) == ((48, 64), numpy.uint8)
                        assert frame.array.__array_interface__["data"][0] == frame._image_address
                    ids.append(frame.block_id)
        # 16-bit block IDs, which wrap; a frame lost on the way leaves a gap.
        assert len(ids) == 1000
        assert all(0 < (after - before) % 65536 < 100 for before, after in zip(ids, ids[1:]))
        assert stream.buffer_counts["in_pool"] == 16


def test_the_receiver_changes_while_the_stream_is_stopped(fake_camera: str) -> None:
    with lxapputils.open(fake_camera) as device, device.stream(buffers=4) as stream:
        # Aravis's packet socket: the tests run as root.
        assert stream.statistics["DataReceiverType"] == 1
        with pytest.raises(lxapputils.StateError):
            stream.statistics["DataReceiverType"] = 0
        stream.stop()
        stream.statistics["DataReceiverType"] = 0
        stream.start()
        assert stream.statistics["DataReceiverType"] == 0
        with next(stream.frames(timeout=10.0)) as frame:
            assert frame.array.shape == (device.features["Height"], device.features["Width"])
