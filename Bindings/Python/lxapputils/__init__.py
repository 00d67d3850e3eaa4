"""LxAppUtils from Python: cameras, their features, streams and frames as
NumPy arrays over the pipeline's own memory.

    import lxapputils

    with lxapputils.open("virtual") as device:
        device.features["Width"] = 640
        with device.stream(buffers=16) as stream:
            for frame in stream.frames(count=10):
                print(frame.block_id, frame.array.mean())
"""

from collections.abc import Mapping as _Mapping

from ._lxapputils import *  # noqa: F401,F403
from ._lxapputils import Features as _Features
from ._lxapputils import __version__ as __version__

_Mapping.register(_Features)
