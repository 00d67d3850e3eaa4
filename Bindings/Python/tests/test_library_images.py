"""convert(), the converter, tap filter and deinterlacer, and image files."""

import os
import sys
import threading
from pathlib import Path

import numpy
import pytest

import lxapputils


def ramp(height: int = 48, width: int = 64, dtype: type = numpy.uint8) -> numpy.ndarray:
    values = numpy.arange(height * width, dtype=numpy.uint32).reshape(height, width)
    return (values % (256 if dtype == numpy.uint8 else 4096)).astype(dtype)


@pytest.mark.parametrize(
    ("source", "source_format", "pixel_format", "expected"),
    [
        # Grey into colour repeats the value in every component.
        (ramp(), None, "RGB8", lambda a: numpy.repeat(a[:, :, None], 3, axis=2)),
        # 8 bits into 16 lands in the most significant bits.
        (ramp(), None, "Mono16", lambda a: a.astype(numpy.uint16) << 8),
        # 12 bits in a 16-bit container keep their top 8 bits in Mono8.
        (ramp(dtype=numpy.uint16), "Mono12", "Mono8", lambda a: (a >> 4).astype(numpy.uint8)),
        # Colour into mono is BT.601 luma.
        (
            numpy.dstack([ramp(), 255 - ramp(), numpy.full((48, 64), 7, numpy.uint8)]),
            None,
            "Mono8",
            lambda a: ((a.astype(int) @ numpy.array([77, 150, 29]) + 128) >> 8).astype(numpy.uint8),
        ),
        # RGB into BGR swaps the components.
        (numpy.dstack([ramp(), 255 - ramp(), ramp() // 2]), None, "BGR8", lambda a: a[..., ::-1]),
    ],
)
def test_convert_arrays(source, source_format, pixel_format, expected) -> None:
    converted = lxapputils.convert(source, pixel_format, source_format=source_format)
    numpy.testing.assert_array_equal(converted, expected(source))
    # The result is the library's own buffer, handed out without a copy.
    assert not converted.flags.owndata and converted.base is not None


def test_convert_reads_arrays_that_are_views_and_a_converter_of_its_own_does_the_same() -> None:
    whole = ramp(96, 128)
    view = whole[10:58:2, 20:84]
    numpy.testing.assert_array_equal(lxapputils.convert(view, "RGB8")[..., 1], view)
    converter = lxapputils.Converter(threads=2)
    assert converter.threads == 2
    numpy.testing.assert_array_equal(converter.convert(view, "RGB8"), lxapputils.convert(view, "RGB8"))
    assert lxapputils.Converter.is_supported("BayerRG8", "RGB8")
    assert not lxapputils.Converter.is_supported("RGB8", "BayerRG8")


def test_convert_a_frame_and_a_bayer_array(device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "BayerRG8"
    device.features["TestPattern"] = "White"
    with device.stream(buffers=4) as stream:
        with next(iter(stream.frames(count=1, timeout=60.0))) as frame:
            rgb = lxapputils.convert(frame, "RGB8")
            assert rgb.shape == (48, 64, 3) and int(rgb.min()) == 255
            with pytest.raises(ValueError):
                lxapputils.convert(frame, "RGB8", source_format="Mono8")
    mosaic = numpy.zeros((4, 4), numpy.uint8)
    mosaic[0::2, 0::2] = 200  # the red sites of an RG mosaic
    rgb = lxapputils.convert(mosaic, "RGB8", source_format="BayerRG8")
    assert rgb[0, 0].tolist() == [200, 0, 0]


@pytest.mark.parametrize(
    ("source", "arguments", "error"),
    [
        (numpy.zeros((4, 4), numpy.float32), {"pixel_format": "RGB8"}, TypeError),
        (numpy.zeros((4, 4, 2), numpy.uint8), {"pixel_format": "RGB8"}, ValueError),
        (numpy.zeros((4,), numpy.uint8), {"pixel_format": "RGB8"}, ValueError),
        (numpy.zeros((0, 4), numpy.uint8), {"pixel_format": "RGB8"}, ValueError),
        (numpy.zeros((4, 4), numpy.uint8), {"pixel_format": "RGB9"}, ValueError),
        (numpy.zeros((4, 4), numpy.uint8), {"pixel_format": "BayerRG8"}, lxapputils.NotSupportedError),
        (numpy.zeros((4, 5), numpy.uint8), {"pixel_format": "Mono8", "source_format": "Mono12p"}, ValueError),
        (numpy.zeros((4, 6), numpy.uint8), {"pixel_format": "Mono8", "tap_geometry": "Geometry_4X_1Y"}, lxapputils.NotSupportedError),
        (numpy.zeros((4, 4), numpy.uint8), {"pixel_format": "Mono8", "tap_geometry": "no such"}, ValueError),
        ("not an image", {"pixel_format": "Mono8"}, TypeError),
    ],
)
def test_convert_refuses_what_it_cannot_read(source, arguments, error) -> None:
    with pytest.raises(error):
        lxapputils.convert(source, **arguments)


def test_packed_lines_are_read_from_raw_bytes() -> None:
    # Mono12p: two pixels in three bytes, low bits first.
    packed = numpy.array([[0x23, 0x01, 0xAB]], numpy.uint8).repeat(2, axis=0)
    mono16 = lxapputils.convert(packed, "Mono16", source_format="Mono12p")
    assert mono16.shape == (2, 2)
    assert (mono16[0] >> 4).tolist() == [0x123, 0xAB0]


@pytest.mark.parametrize("geometry", ["Geometry_2X_1Y", "Geometry_2XE_1Y", "Geometry_4X2_1Y", "Geometry_1X_2YE"])
def test_tap_filter_undoes_what_scramble_does(geometry: str) -> None:
    image = ramp(8, 16)
    scrambled = lxapputils.TapFilter.scramble(image, geometry)
    assert not numpy.array_equal(scrambled, image)
    tap_filter = lxapputils.TapFilter(geometry)
    assert tap_filter.geometry == geometry
    numpy.testing.assert_array_equal(tap_filter.execute(scrambled), image)
    numpy.testing.assert_array_equal(lxapputils.convert(scrambled, "Mono8", tap_geometry=geometry), image)


def test_tap_filter_known_order() -> None:
    line = numpy.arange(8, dtype=numpy.uint8)[None, :]
    assert lxapputils.TapFilter.scramble(line, "Geometry_2XE_1Y")[0].tolist() == [0, 7, 1, 6, 2, 5, 3, 4]
    with pytest.raises(ValueError):
        lxapputils.TapFilter("Geometry_9X")


def test_deinterlacer_weaves_blends_and_doubles() -> None:
    odd = numpy.full((3, 4), 10, numpy.uint8)
    even = numpy.full((3, 4), 21, numpy.uint8)
    deinterlacer = lxapputils.Deinterlacer()
    woven = deinterlacer.weave(even, odd)
    assert woven.shape == (6, 4)
    assert woven[:, 0].tolist() == [10, 21, 10, 21, 10, 21]
    assert deinterlacer.blend(even, odd)[:, 0].tolist() == [16] * 6
    assert deinterlacer.double(odd).tolist() == numpy.full((6, 4), 10).tolist()
    with pytest.raises(lxapputils.InvalidImageSizeError):
        deinterlacer.weave(even, numpy.zeros((4, 4), numpy.uint8))
    with pytest.raises(lxapputils.InvalidParameterError):
        deinterlacer.weave(even, numpy.zeros((3, 4), numpy.uint16))


@pytest.mark.parametrize(
    ("name", "image"),
    [
        ("grey.png", ramp()),
        ("grey16.png", ramp(dtype=numpy.uint16) * 16 + 3),
        ("grey16.tif", ramp(dtype=numpy.uint16) * 16 + 5),
        ("rgb.tiff", numpy.dstack([ramp(), 255 - ramp(), ramp() // 3])),
        ("rgba.png", numpy.dstack([ramp(), ramp(), ramp(), 255 - ramp()])),
        ("rgb16.png", numpy.dstack([ramp(dtype=numpy.uint16) * 16] * 3)),
    ],
)
def test_image_files_round_trip_every_bit(tmp_path: Path, name: str, image: numpy.ndarray) -> None:
    path = tmp_path / name
    lxapputils.save_image(str(path), image)
    loaded = lxapputils.load_image(str(path))
    assert loaded.dtype == image.dtype
    numpy.testing.assert_array_equal(loaded, image)


def test_deeper_formats_are_stored_with_every_bit_and_files_replace_atomically(tmp_path: Path) -> None:
    mono12 = ramp(dtype=numpy.uint16)
    path = tmp_path / "mono12.png"
    lxapputils.save_image(str(path), mono12, pixel_format="Mono12", compression_level=9)
    numpy.testing.assert_array_equal(lxapputils.load_image(str(path)), mono12 << 4)
    for compression in ("none", "lzw", "deflate"):
        lxapputils.save_image(str(tmp_path / f"{compression}.tif"), mono12, pixel_format="Mono12", tiff_compression=compression)
        numpy.testing.assert_array_equal(lxapputils.load_image(str(tmp_path / f"{compression}.tif")), mono12 << 4)
    assert sorted(os.listdir(tmp_path)) == ["deflate.tif", "lzw.tif", "mono12.png", "none.tif"]


def test_image_file_errors(tmp_path: Path) -> None:
    with pytest.raises(lxapputils.NotSupportedError):
        lxapputils.save_image(str(tmp_path / "image.bmp"), ramp())
    with pytest.raises(lxapputils.CannotOpenFileError):
        lxapputils.save_image(str(tmp_path / "missing" / "image.png"), ramp())
    with pytest.raises(lxapputils.CannotOpenFileError) as error:
        lxapputils.load_image(str(tmp_path / "absent.png"))
    assert "absent.png" in str(error.value)
    (tmp_path / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    with pytest.raises(lxapputils.InvalidDataError):
        lxapputils.load_image(str(tmp_path / "damaged.png"))
    with pytest.raises(ValueError):
        lxapputils.save_image(str(tmp_path / "image.png"), ramp(), compression_level=10)
    with pytest.raises(ValueError):
        lxapputils.save_image(str(tmp_path / "image.tif"), ramp(), tiff_compression="jpeg")


def test_a_frame_is_saved_as_it_came(tmp_path: Path, device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "Mono16"
    with device.stream(buffers=4) as stream:
        with next(iter(stream.frames(count=1, timeout=60.0))) as frame:
            lxapputils.save_image(str(tmp_path / "frame.tif"), frame)
            expected = frame.array.copy()
    numpy.testing.assert_array_equal(lxapputils.load_image(str(tmp_path / "frame.tif")), expected)


def heavy_calls(tmp_path: Path):
    big = numpy.tile(ramp(), (40, 40))  # 1920 x 2560
    path = str(tmp_path / "big.tif")
    lxapputils.save_image(path, big)
    analysis = lxapputils.ImageAnalysisMono()
    range_filter = lxapputils.RangeFilter()
    range_filter.enabled = True
    return {
        "convert": lambda: lxapputils.convert(big, "RGB8"),
        "save_image": lambda: lxapputils.save_image(path, big),
        "load_image": lambda: lxapputils.load_image(path),
        "analysis": lambda: analysis.process(big),
        "range_filter": lambda: range_filter.process(big),
        "deinterlacer": lambda: lxapputils.Deinterlacer().weave(big, big),
    }


def test_heavy_calls_release_the_gil(tmp_path: Path) -> None:
    # With an interval this long, Python never takes the GIL from a thread
    # that runs Python code: the main thread runs while the worker is inside
    # a call only if that call let go of the GIL.
    calls = heavy_calls(tmp_path)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for name, call in calls.items():
            inside = threading.Event()
            done = threading.Event()
            seen_inside: list[bool] = []

            def work() -> None:
                for _ in range(200):
                    inside.set()
                    call()
                    inside.clear()
                done.set()

            worker = threading.Thread(target=work)
            worker.start()
            while not done.is_set() and not seen_inside:
                if inside.is_set():
                    seen_inside.append(True)
                done.wait(0.0001)
            worker.join()
            assert seen_inside, f"{name} held the GIL"
    finally:
        sys.setswitchinterval(interval)
