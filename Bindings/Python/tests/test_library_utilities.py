"""FPSStabilizer and binary_format."""

import pytest

import lxapputils


@pytest.mark.parametrize(
    ("data", "prefix", "skip", "expected"),
    [
        (b"ABCDEFGHIJ\x00", "Chunk: ", 0,
         "Chunk: 41 42 43 44 45 46 47 48       ABCDEFGH\r\n       49 4A 00                      IJ.\r\n"),
        (b"A\x01B\x02C\x03", "", 1, "41 42 43                      ABC\r\n"),
        (b"", "only the prefix", 0, "only the prefix"),
    ],
)
def test_binary_format(data: bytes, prefix: str, skip: int, expected: str) -> None:
    assert lxapputils.binary_format(data, prefix, skip) == expected


def test_the_stabilizer_shows_the_first_frame_and_holds_the_rest_at_rate_zero() -> None:
    stabilizer = lxapputils.FPSStabilizer()
    assert stabilizer.is_time_to_display(0)
    # A target of 0 is an endless period: nothing more is due, however long it takes.
    assert not any(stabilizer.is_time_to_display(0) for _ in range(100))
    assert stabilizer.average == 0
    stabilizer.reset()
    assert stabilizer.is_time_to_display(0)
