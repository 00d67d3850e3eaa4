"""Shared fixtures: the virtual camera, set for small frames at its highest
rate, and the fake GigE Vision camera in a private network."""

import os
import shutil
import socket
import subprocess
import time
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


def _loopback_only() -> bool:
    # What a private network namespace (unshare -n) has: no interface but lo.
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def _control_port_bound() -> bool:
    # GigE Vision's control port, 3956, as /proc/net/udp writes it.
    with open("/proc/net/udp") as table:
        return any(":0F74 " in line for line in table)


@pytest.fixture
def private_network() -> None:
    """Camera discovery broadcasts on every interface: the tests that discover
    or open a network camera run only in a private network namespace
    (scripts/test-python.sh runs the suite inside unshare -n), where the
    broadcasts stay on loopback."""
    if not _loopback_only():
        if os.environ.get("LXAPPUTILS_PRIVATE_NETWORK") == "1":
            pytest.fail("the suite was to run in a private network namespace and sees other interfaces than lo")
        pytest.skip("needs a private network namespace: run it as scripts/test-python.sh does, inside unshare -n")


@pytest.fixture
def fake_camera(private_network: None) -> Iterator[str]:
    """Aravis's fake GigE Vision camera on 127.0.0.1; gives its address."""
    if shutil.which("arv-fake-gv-camera-0.8") is None:
        pytest.fail("arv-fake-gv-camera-0.8 is missing (Debian package aravis-tools)")
    camera = subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", "127.0.0.1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # It comes up in well under a second; this is for a loaded machine.
        deadline = time.monotonic() + 30.0
        while not _control_port_bound():
            assert camera.poll() is None, f"the fake camera ended at once (status {camera.returncode})"
            assert time.monotonic() < deadline, "the fake camera did not open its control port"
            time.sleep(0.01)
        yield "127.0.0.1"
    finally:
        camera.terminate()
        camera.wait()
