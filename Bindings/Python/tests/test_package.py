"""The installed package: the extension, the libraries and the media backend
side by side, found through RPATH $ORIGIN, and the examples as users run
them."""

import os
import signal
import subprocess
import sys
from pathlib import Path

import lxapputils
from lxapputils import _lxapputils

ROOT = Path(__file__).resolve().parents[3]


def test_the_package_carries_its_libraries_beside_the_extension() -> None:
    assert "LD_LIBRARY_PATH" not in os.environ
    extension = Path(_lxapputils.__file__)
    folder = extension.parent
    assert folder == Path(lxapputils.__file__).parent
    names = {path.name for path in folder.iterdir()}
    assert {"libLxAppUtils.so.0", "libLxSdk.so.0", "libQxUtils.so.0", "libLxVirtualCamera.so.0",
            "libLxMediaFFmpeg.so", "py.typed", "_lxapputils.pyi"} <= names
    dynamic = subprocess.run(["readelf", "-d", str(extension)], check=True, capture_output=True, text=True).stdout
    assert "[$ORIGIN]" in dynamic
    # Every library of the project that the process loaded came from the package.
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "libLx" in line or "libQx" in line}
    assert loaded and all(Path(path).parent == folder for path in loaded)


def test_grab_writes_ten_pngs(tmp_path: Path) -> None:
    output = tmp_path / "frames"
    run = subprocess.run([sys.executable, str(ROOT / "examples/python/grab.py"), "--output", str(output)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    files = sorted(output.glob("*.png"))
    assert len(files) == 10
    for path in files:
        header = subprocess.run([sys.executable, str(ROOT / "Tests/Scripts/ReadPng.py"), str(path),
                                 str(tmp_path / "raw")], check=True, capture_output=True, text=True).stdout.split()
        assert header[:4] == ["640", "480", "8", "1"]
        assert (tmp_path / "raw").stat().st_size == 640 * 480


def test_ctrl_c_ends_the_live_example_with_every_buffer_back() -> None:
    live = subprocess.Popen([sys.executable, str(ROOT / "examples/python/live.py")], stdout=subprocess.PIPE,
                            text=True)
    assert live.stdout is not None
    # The first statistics line: the loop runs.
    assert " frames " in live.stdout.readline()
    live.send_signal(signal.SIGINT)
    output, _ = live.communicate(timeout=60)
    assert live.returncode == 0
    assert "stopped" in output and "buffers back in the pool: 16 of 16" in output


EXIT_WHILE_WAITING = """
import threading, time
import lxapputils
device = lxapputils.open("virtual")
device.features["AcquisitionFrameRate"] = 0.1
stream = device.stream(buffers=4)
stream.start()
waiting = threading.Event()
def loop():
    for frame in stream.frames(timeout=None):
        frame.release()
        waiting.set()
threading.Thread(target=loop, daemon=True).start()
waiting.wait(30)
time.sleep(0.2)
"""


def test_the_interpreter_ends_cleanly_while_a_daemon_thread_waits_for_a_frame() -> None:
    # The daemon thread is ended by the interpreter in the middle of a wait
    # (the stream, closed as the interpreter clears the module, wakes it);
    # that crashed about one exit in two, so a few exits tell.
    for _ in range(8):
        run = subprocess.run([sys.executable, "-c", EXIT_WHILE_WAITING], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
