"""Shared fixtures: the virtual camera, set for small frames at its highest
rate, and the fake GigE Vision camera in a private network."""

from collections.abc import Iterator

import pytest

import lxapputils


@pytest.fixture
def device() -> Iterator[lxapputils.Device]:
    with lxapputils.open("virtual") as opened:
        opened.features["Width"] = 64
        opened.features["Height"] = 48
        opened.features["FrameDelivery"] = "AsFastAsQueued"
        yield opened
