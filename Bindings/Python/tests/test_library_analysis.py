"""RangeFilter, ImageAnalysisMono and configuration files."""

from pathlib import Path

import numpy
import pytest

import lxapputils


def grey(height: int = 32, width: int = 64, low: int = 50, high: int = 150) -> numpy.ndarray:
    line = numpy.linspace(low, high, width).round().astype(numpy.uint8)
    return numpy.repeat(line[None, :], height, axis=0)


def test_a_disabled_range_filter_hands_back_its_input_untouched() -> None:
    image = grey()
    range_filter = lxapputils.RangeFilter()
    assert (range_filter.enabled, range_filter.dark, range_filter.light) == (False, 0, 255)
    assert range_filter.process(image) is image


def test_the_range_filter_stretches_dark_to_light_and_counts_its_histogram() -> None:
    image = grey()
    range_filter = lxapputils.RangeFilter()
    range_filter.enabled = True
    range_filter.dark = 50
    range_filter.light = 150
    stretched = range_filter.process(image)
    assert stretched.shape == (32, 64, 3) and stretched.dtype == numpy.uint8
    assert int(stretched.min()) == 0 and int(stretched.max()) == 255
    # The stretch keeps the order of the grey levels.
    assert numpy.all(numpy.diff(stretched[0, :, 0].astype(int)) >= 0)
    histogram = range_filter.histogram()
    assert histogram.shape == (256,) and histogram.dtype == numpy.uint32
    assert histogram[:40].sum() == 0 and histogram[160:].sum() == 0 and histogram[50:151].sum() > 0
    range_filter.dark, range_filter.light = 0, 255
    range_filter.auto_configure()
    assert 45 <= range_filter.dark <= 55 and 145 <= range_filter.light <= 155


def test_range_filter_thresholds_keep_their_order_and_range() -> None:
    range_filter = lxapputils.RangeFilter()
    range_filter.light = 100
    range_filter.dark = 120  # not below light: not taken
    assert range_filter.dark == 0
    range_filter.dark = 99
    range_filter.light = 99  # not above dark: not taken
    assert (range_filter.dark, range_filter.light) == (99, 100)
    with pytest.raises(ValueError):
        range_filter.dark = 256
    with pytest.raises(ValueError):
        range_filter.light = -1
    range_filter.reset()
    assert (range_filter.enabled, range_filter.dark, range_filter.light) == (False, 0, 255)


def test_the_range_filter_stretches_sixteen_bits_into_rgb16() -> None:
    range_filter = lxapputils.RangeFilter()
    range_filter.enabled = True
    stretched = range_filter.process(grey().astype(numpy.uint16) << 8)
    assert stretched.shape == (32, 64, 3) and stretched.dtype == numpy.uint16


@pytest.mark.parametrize(
    ("image", "pixel_format", "bins"),
    [
        (numpy.random.default_rng(1).integers(0, 256, (40, 60), dtype=numpy.uint8), None, 256),
        (numpy.random.default_rng(2).integers(0, 4096, (40, 60), dtype=numpy.uint16), "Mono12", 4096),
        (numpy.random.default_rng(3).integers(0, 65536, (40, 60), dtype=numpy.uint16), None, 65536),
    ],
)
def test_mono_analysis_of_a_region(image: numpy.ndarray, pixel_format, bins: int) -> None:
    analysis = lxapputils.ImageAnalysisMono()
    assert analysis.mean == 0.0 and analysis.roi == (0, 0, 0, 0)
    with pytest.raises(lxapputils.NoDataError):
        analysis.histogram()
    analysis.roi = (5, 7, 30, 20)
    analysis.process(image, pixel_format=pixel_format)
    region = image[7:27, 5:35].astype(numpy.float64)
    assert analysis.mean == pytest.approx(region.mean())
    assert analysis.std_dev == pytest.approx(region.std(ddof=1))
    histogram = analysis.histogram()
    assert histogram.shape == (bins,)
    numpy.testing.assert_array_equal(histogram, numpy.bincount(region.astype(int).ravel(), minlength=bins))
    # None is the whole image.
    analysis.roi = None
    analysis.process(image, pixel_format=pixel_format)
    assert analysis.mean == pytest.approx(image.mean())


def test_mono_analysis_of_a_colour_frame_and_its_errors(device: lxapputils.Device) -> None:
    device.features["PixelFormat"] = "RGB8"
    device.features["TestPattern"] = "White"
    analysis = lxapputils.ImageAnalysisMono()
    with device.stream(buffers=4) as stream:
        with next(iter(stream.frames(count=1, timeout=60.0))) as frame:
            analysis.process(frame)
            assert analysis.mean == pytest.approx(255.0) and analysis.std_dev == 0.0
            analysis.roi = (60, 40, 10, 10)
            with pytest.raises(lxapputils.InvalidParameterError):
                analysis.process(frame)
    # A failed analysis keeps the previous results.
    assert analysis.mean == pytest.approx(255.0)
    analysis.reset()
    assert analysis.roi == (0, 0, 0, 0) and analysis.mean == 0.0


def test_settings_files_round_trip(tmp_path: Path) -> None:
    range_filter = lxapputils.RangeFilter()
    range_filter.enabled = True
    range_filter.light = 200
    range_filter.dark = 30
    analysis = lxapputils.ImageAnalysisMono()
    analysis.roi = (1, 2, 30, 40)
    display = lxapputils.DisplayThread()
    display.target_fps = 7

    writer = lxapputils.ConfigurationWriter()
    range_filter.save(writer)
    analysis.save(writer)
    writer.store("displaythread", display.save())
    writer.store("note", 'quotes " <angles> and\nlines')
    path = str(tmp_path / "settings.xml")
    writer.save(path)

    reader = lxapputils.ConfigurationReader(path)
    restored_filter = lxapputils.RangeFilter()
    restored_filter.load(reader)
    assert (restored_filter.enabled, restored_filter.dark, restored_filter.light) == (True, 30, 200)
    restored_analysis = lxapputils.ImageAnalysisMono()
    restored_analysis.load(reader)
    assert restored_analysis.roi == (1, 2, 30, 40)
    restored_display = lxapputils.DisplayThread()
    restored_display.load(reader.restore_list("displaythread"))
    assert restored_display.target_fps == 7
    assert reader.restore("note") == 'quotes " <angles> and\nlines'
    with pytest.raises(lxapputils.NotFoundError):
        reader.restore("absent")
    with pytest.raises(KeyError):
        reader.restore_list("absent")


def test_settings_file_errors(tmp_path: Path) -> None:
    with pytest.raises(lxapputils.FileError):
        lxapputils.ConfigurationReader(str(tmp_path / "absent.xml"))
    (tmp_path / "broken.xml").write_text("<configuration><value")
    reader = lxapputils.ConfigurationReader()
    with pytest.raises(lxapputils.InvalidDataError):
        reader.load(str(tmp_path / "broken.xml"))
    with pytest.raises(lxapputils.FileError):
        lxapputils.ConfigurationWriter().save(str(tmp_path / "missing" / "settings.xml"))
    # A reader that failed to load is empty: objects keep their defaults.
    range_filter = lxapputils.RangeFilter()
    range_filter.load(reader)
    assert (range_filter.enabled, range_filter.dark, range_filter.light) == (False, 0, 255)
