"""The record and analyse examples, run as users run them."""

import subprocess
import sys
from pathlib import Path

import pytest

import lxapputils

ROOT = Path(__file__).resolve().parents[3]


def run_example(name: str, folder: Path, *arguments: str) -> str:
    run = subprocess.run([sys.executable, str(ROOT / "examples/python" / name), *arguments], cwd=folder,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.mark.skipif(not lxapputils.media_available(), reason="no media backend on this system")
def test_record_writes_a_playable_file(tmp_path: Path) -> None:
    output = run_example("record.py", tmp_path, "--seconds", "1", "--fragmented", "--output", "clip.mp4")
    frames = int(output.strip().splitlines()[-1].split(": ")[1].split()[0])
    assert frames >= 2
    pictures = list(lxapputils.H264Decoder().decode_file(str(tmp_path / "clip.mp4")))
    assert len(pictures) == frames and pictures[0].shape == (480, 640, 3)


def test_analyse_keeps_its_region_for_the_next_run(tmp_path: Path) -> None:
    first = run_example("analyse.py", tmp_path, "--roi", "10", "20", "30", "40", "--frames", "2")
    assert "region (x, y, width, height): (10, 20, 30, 40)" in first
    assert first.count("mean") == 2 and "stretched.png written" in first
    image = lxapputils.load_image(str(tmp_path / "stretched.png"))
    assert image.shape == (480, 640, 3)
    # The settings file brings the region back.
    second = run_example("analyse.py", tmp_path, "--frames", "1")
    assert "region (x, y, width, height): (10, 20, 30, 40)" in second
