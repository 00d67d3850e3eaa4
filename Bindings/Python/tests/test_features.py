"""Devices and features on the virtual camera: values in Python types, writes,
commands, the description of a feature, and each way a write is refused."""

import collections.abc

import numpy
import pytest

import lxapputils


def test_open_gives_the_camera_and_its_description(device: lxapputils.Device) -> None:
    info = device.info
    assert (info.id, info.vendor, info.model, info.transport, info.address) == (
        "virtual", "Virtual", "Virtual Camera", "virtual", "")
    assert info.serial == device.features["DeviceSerialNumber"]
    assert device.id == "virtual" and device.is_open


def test_open_refuses_an_unknown_name() -> None:
    with pytest.raises(lxapputils.NotFoundError) as caught:
        lxapputils.open("no-such-camera")
    assert "no-such-camera" in str(caught.value)
    assert caught.value.description


def test_features_are_a_mapping_in_category_order(device: lxapputils.Device) -> None:
    features = device.features
    assert isinstance(features, collections.abc.Mapping)
    names = list(features)
    assert len(names) == len(features) == len(set(names))
    assert names == features.keys()
    categories = [features.info(name).category for name in names]
    # Each category's features stand together: a category never comes back.
    seen: list[str] = []
    for category in categories:
        if not seen or seen[-1] != category:
            assert category not in seen
            seen.append(category)
    assert "Width" in features and "Nope" not in features and 42 not in features
    assert features.get("Nope", "default") == "default"
    items = dict(features.items())
    assert items["Width"] == features["Width"] and "AcquisitionStart" not in items
    assert list(features.values()) == list(items.values())


@pytest.mark.parametrize("name, kind, value", [
    ("Width", int, 64),
    ("AcquisitionFrameRate", float, 12.5),
    ("ChunkModeActive", bool, True),
    ("PixelFormat", str, "Mono16"),
    ("DeviceTLType", str, "USB3Vision"),
])
def test_a_value_reads_back_as_written_in_its_python_type(device: lxapputils.Device, name: str, kind: type,
                                                          value: object) -> None:
    device.features[name] = value
    read = device.features[name]
    assert type(read) is kind and read == value


def test_writes_take_numpy_scalars_and_enumeration_values(device: lxapputils.Device) -> None:
    features = device.features
    features["Width"] = numpy.int32(80)
    features["AcquisitionFrameRate"] = numpy.float32(20.0)
    features["AcquisitionFrameRate"] = 25
    features["ChunkModeActive"] = numpy.bool_(True)
    assert (features["Width"], features["AcquisitionFrameRate"], features["ChunkModeActive"]) == (80, 25.0, True)
    features["PixelFormat"] = 0x01100007  # Mono16 by its value
    assert features["PixelFormat"] == "Mono16"


def test_the_payload_size_follows_the_geometry(device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "Mono16"
    assert device.features["PayloadSize"] == 64 * 48 * 2


@pytest.mark.parametrize("name, value, error", [
    ("Width", 5000, lxapputils.OverflowError),
    ("AcquisitionFrameRate", 0.0, lxapputils.OverflowError),
    ("PixelFormat", "Mono9", lxapputils.InvalidParameterError),
    ("PayloadSize", 10, lxapputils.AccessDeniedError),
    ("DeviceVendorName", "Other", lxapputils.AccessDeniedError),
    ("Nope", 1, lxapputils.NotFoundError),
])
def test_a_refused_write_raises_the_code_and_changes_nothing(device: lxapputils.Device, name: str, value: object,
                                                            error: type) -> None:
    before = device.features.get(name)
    with pytest.raises(error) as caught:
        device.features[name] = value
    assert caught.value.description
    assert device.features.get(name) == before


@pytest.mark.parametrize("name, value", [
    ("Width", 64.5), ("Width", "64"), ("AcquisitionFrameRate", "fast"), ("ChunkModeActive", 1),
    ("PixelFormat", 1.5), ("PixelFormat", True), ("AcquisitionStart", 1),
])
def test_a_value_of_another_kind_is_a_type_error(device: lxapputils.Device, name: str, value: object) -> None:
    with pytest.raises(TypeError):
        device.features[name] = value


def test_a_missing_feature_is_a_key_error(device: lxapputils.Device) -> None:
    with pytest.raises(KeyError):
        device.features["Nope"]
    with pytest.raises(lxapputils.NotFoundError):
        device.features.info("Nope")


def test_info_describes_range_entries_and_access(device: lxapputils.Device) -> None:
    width = device.features.info("Width")
    assert (width.name, width.type, width.access, width.min, width.max, width.increment) == (
        "Width", "Integer", "RW", 1, 4096, 1)
    assert width.category == "Root\\ImageFormatControl"
    assert width.available and width.readable and width.writable
    rate = device.features.info("AcquisitionFrameRate")
    assert (rate.type, rate.unit, rate.min, rate.max, rate.increment) == ("Float", "Hz", 0.1, 1000.0, None)
    pixels = device.features.info("PixelFormat")
    assert pixels.type == "Enumeration" and {"Mono8", "Mono16", "RGB8"} <= set(pixels.entries)
    payload = device.features.info("PayloadSize")
    assert (payload.access, payload.writable) == ("RO", False)
    chunk = device.features.info("ChunkWidth")
    assert not chunk.readable  # a chunk feature reads only from a frame's chunks
    with pytest.raises(lxapputils.AccessDeniedError):
        device.features["ChunkWidth"]


def test_commands_are_callables_and_run_on_the_camera(device: lxapputils.Device) -> None:
    start = device.features["AcquisitionStart"]
    assert isinstance(start, lxapputils.Command) and start.name == "AcquisitionStart"
    assert device.features.info("AcquisitionStart").type == "Command"
    with device.stream(buffers=4) as stream:
        # While streaming the transport parameters are locked.
        assert device.features["TLParamsLocked"] == 1
        with pytest.raises(lxapputils.AccessDeniedError):
            device.features["Width"] = 32
        next(iter(stream.frames(count=1, timeout=10.0))).release()
    assert device.features["TLParamsLocked"] == 0
    device.features["Width"] = 32


def test_a_closed_device_refuses_every_use() -> None:
    device = lxapputils.open("virtual")
    features = device.features
    stream = device.stream(buffers=2)
    device.close()
    device.close()
    assert not device.is_open and not stream.is_open
    for use in (lambda: features["Width"], lambda: device.stream(), lambda: stream.start(),
                lambda: stream.statistics["BlockCount"]):
        with pytest.raises(lxapputils.NotConnectedError):
            use()


def test_a_stream_needs_a_buffer(device: lxapputils.Device) -> None:
    with pytest.raises(lxapputils.InvalidParameterError):
        device.stream(buffers=0)


def test_the_statistics_are_features_of_the_stream(device: lxapputils.Device) -> None:
    with device.stream(buffers=4) as stream:
        for frame in stream.frames(count=20, timeout=10.0):
            frame.release()
        statistics = stream.statistics
        assert statistics["BlockCount"] >= 20
        assert statistics["LastError"] == "OK"
        assert statistics.info("BlockCount").access == "RO"
