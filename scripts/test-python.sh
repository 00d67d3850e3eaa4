#!/usr/bin/env bash
# Builds the Python package as a user does, in a fresh venv under build/
# (pip install --no-build-isolation, --no-index: nothing is downloaded),
# checks the stubs and the examples with mypy, then runs the package's
# tests in a private network namespace (unshare -n, loopback only), where
# camera discovery and the fake GigE Vision camera stay on this machine.
# Called by scripts/test.sh, after the test dependencies are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
lVenv=build/python-venv
/usr/bin/python3 -m venv --clear --system-site-packages "${lVenv}"
# -Werror for the extension, as the presets build the libraries.
export LXAPPUTILS_CMAKE_ARGS="-DLX_WERROR=ON ${LXAPPUTILS_CMAKE_ARGS:-}"
"${lVenv}/bin/pip" install --no-build-isolation --no-index --quiet .
# The wheel of the same build, with the extension and its libraries in it.
rm -rf build/python-wheel
"${lVenv}/bin/pip" wheel --no-build-isolation --no-index --no-deps --quiet --wheel-dir build/python-wheel .
/usr/bin/python3 - build/python-wheel/lxapputils-*.whl <<'CHECK'
import sys
import zipfile

names = {name.split("/")[-1] for name in zipfile.ZipFile(sys.argv[1]).namelist()}
needed = {"libLxAppUtils.so.0", "libLxSdk.so.0", "libQxUtils.so.0", "libLxMediaFFmpeg.so", "py.typed"}
missing = needed - names
if missing or not any(name.startswith("_lxapputils.") for name in names):
    sys.exit(f"the wheel lacks {sorted(missing) or 'the extension'}")
CHECK
# The wheel stands on its own: installed in a venv of its own and run from
# outside the repository, it streams (its RPATH is $ORIGIN only).
lWheelVenv=build/python-wheel-venv
/usr/bin/python3 -m venv --clear --system-site-packages "${lWheelVenv}"
"${lWheelVenv}/bin/pip" install --no-index --quiet build/python-wheel/lxapputils-*.whl
(cd / && "${OLDPWD}/${lWheelVenv}/bin/python" -c '
import lxapputils
with lxapputils.open("virtual") as device, device.stream(buffers=2) as stream:
    with next(stream.frames(timeout=10.0)) as frame:
        assert frame.array.shape == (480, 640), frame.array.shape
')
/usr/bin/python3 -m mypy --strict Bindings/Python/lxapputils examples/python
# The tests import the installed package, never the source folder.
cd build
LXAPPUTILS_PRIVATE_NETWORK=1 unshare -n sh -c "ip link set lo up && exec python-venv/bin/python -m pytest -q -p no:cacheprovider ../Bindings/Python/tests"
