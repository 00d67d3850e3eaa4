"""The error classes: one per result code, each an lxapputils.Error with the
code, its name and the library's description, and the standard exception that
Python code catches for the same failure."""

import pickle

import pytest

import lxapputils

# (class, code, name, standard base)
KINDS = [
    (lxapputils.AbortedError, 0x01, "ABORTED", None),
    (lxapputils.TimeoutError, 0x02, "TIMEOUT", TimeoutError),
    (lxapputils.MissingPacketsError, 0x03, "MISSING_PACKETS", None),
    (lxapputils.BufferTooSmallError, 0x04, "BUFFER_TOO_SMALL", None),
    (lxapputils.ResendsFailureError, 0x05, "RESENDS_FAILURE", None),
    (lxapputils.CannotOpenFileError, 0x06, "CANNOT_OPEN_FILE", None),
    (lxapputils.OverflowError, 0x07, "ERR_OVERFLOW", ValueError),
    (lxapputils.NotConnectedError, 0x08, "NOT_CONNECTED", None),
    (lxapputils.AccessDeniedError, 0x09, "ACCESS_DENIED", None),
    (lxapputils.TooManyResendsError, 0x0A, "TOO_MANY_RESENDS", None),
    (lxapputils.FileError, 0x10, "FILE_ERROR", None),
    (lxapputils.InvalidDataError, 0x11, "INVALID_DATA", ValueError),
    (lxapputils.NoMoreItemError, 0x12, "NO_MORE_ITEM", None),
    (lxapputils.NoDataError, 0x14, "NO_DATA", None),
    (lxapputils.AlreadyOpenError, 0x15, "ALREADY_OPEN", None),
    (lxapputils.NotFoundError, 0x19, "NOT_FOUND", KeyError),
    (lxapputils.NotSupportedError, 0x1A, "NOT_SUPPORTED", None),
    (lxapputils.NotEnabledError, 0x1B, "NOT_ENABLED", None),
    (lxapputils.StateError, 0x1C, "STATE_ERROR", None),
    (lxapputils.OutOfMemoryError, 0x1D, "OUT_OF_MEMORY", MemoryError),
    (lxapputils.MediaFrameworkError, 0x300, "MEDIA_FRAMEWORK_ERROR", None),
    (lxapputils.InvalidImageSizeError, 0x501, "INVALID_IMAGE_SIZE", ValueError),
    (lxapputils.NotInitializedError, 0x605, "NOT_INITIALIZED", None),
    (lxapputils.GenericError, 0x4000, "GENERIC_ERROR", None),
    (lxapputils.InvalidParameterError, 0x4001, "INVALID_PARAMETER", ValueError),
    (lxapputils.OutputIncompleteError, 0xFFFF, "OUTPUT_INCOMPLETE", None),
]


@pytest.mark.parametrize("kind, code, name, builtin", KINDS, ids=[kind[2] for kind in KINDS])
def test_each_code_raises_its_class(kind: type, code: int, name: str, builtin: type) -> None:
    with pytest.raises(kind) as caught:
        lxapputils._lxapputils._raise_result(code, "what went wrong")
    error = caught.value
    assert type(error) is kind
    assert isinstance(error, lxapputils.Error)
    assert (error.code, error.code_name, error.description) == (code, name, "what went wrong")
    assert str(error) == f"{name}: what went wrong"
    if builtin is not None:
        assert isinstance(error, builtin)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.code, str(copy)) == (kind, code, str(error))
    # Raised by a program, a class still carries its code.
    own = kind("raised here")
    assert (own.code, own.code_name, own.description, str(own)) == (code, name, "", "raised here")


def test_every_class_is_covered() -> None:
    exported = {value for value in vars(lxapputils).values()
                if isinstance(value, type) and issubclass(value, lxapputils.Error)}
    assert exported - {lxapputils.Error, lxapputils.PoolExhaustedError} == {kind[0] for kind in KINDS}


def test_a_code_without_a_class_raises_the_base() -> None:
    with pytest.raises(lxapputils.Error) as caught:
        lxapputils._lxapputils._raise_result(0x1234, "")
    assert type(caught.value) is lxapputils.Error
    assert (caught.value.code, caught.value.code_name, str(caught.value)) == (0x1234, "UNKNOWN", "UNKNOWN")


def test_version_is_the_projects() -> None:
    import re
    from pathlib import Path
    cmake = (Path(__file__).parents[3] / "CMakeLists.txt").read_text()
    match = re.search(r"project\(LxAppUtils VERSION ([0-9.]+)", cmake)
    assert match is not None
    assert lxapputils.__version__ == match.group(1)
