"""Every failure path: the library's failures raise lumora.Error with its
status; wrong arguments raise TypeError or ValueError before the library is
called; paths that are not files raise the usual OSError kinds."""

from __future__ import annotations

import numpy
import pytest

import lumora
from lumora import _lumora, type8, wsq
from conftest import SAMPLE

GRAY = numpy.zeros((40, 40), numpy.uint8)
# Horizontal mode, then a run code of eight 0 bits.
BAD_G4 = b"\x20\x00\x00\x00"


def sample() -> bytes:
    return SAMPLE.read_bytes()


@pytest.mark.parametrize(
    "call, status",
    [
        (lambda tmp: wsq.decode(b"not a wsq stream"), -88),
        (lambda tmp: wsq.decode(b""), -40),
        (lambda tmp: wsq.decode(sample()[:1000]), -39),
        (lambda tmp: wsq.info(b"\xff\xa0\xff\xa3"), -89),
        (lambda tmp: type8.g4_decode(BAD_G4, 8, 2), -3),
        (lambda tmp: type8.decode(BAD_G4, 8, 2, type8.GROUP4), -3),
        (lambda tmp: lumora.read(tmp("bad.wsq", b"garbage")), -88),
        (lambda tmp: lumora.read(tmp("bad.jp2", b"")), -1),
        (lambda tmp: lumora.read(tmp("bad.gif", b"GIF89a garbage")), 1),
        (lambda tmp: lumora.read(tmp("bad.tga", b"\0" * 5)), 11),
        (lambda tmp: lumora.read(tmp("g4.bin", BAD_G4), width=8, height=2, compression=1), -3),
        (lambda tmp: lumora.read(tmp("sig.bin", b"\0", geometry=b"1\nwide\n")), -4),
    ],
    ids=[
        "wsq-not-wsq", "wsq-empty", "wsq-truncated", "wsq-info-no-frame", "g4-corrupt",
        "type8-corrupt", "read-wsq", "read-jp2", "read-gif", "read-tga", "read-bin",
        "read-bin-geometry",
    ],
)  # fmt: skip
def test_library_failures_raise_error_with_the_status(tmp_path, call, status):
    def tmp(name: str, data: bytes, geometry: bytes | None = None):
        (tmp_path / name).write_bytes(data)
        if geometry is not None:
            (tmp_path / name).with_suffix(".txt").write_bytes(geometry)
        return tmp_path / name

    with pytest.raises(lumora.Error) as failure:
        call(tmp)
    assert failure.value.status == status
    assert failure.value.message and f"(status {status})" in str(failure.value)


WRONG_ARGUMENTS = [
    (lambda: wsq.decode("a str"), TypeError),
    (lambda: wsq.decode(42), TypeError),
    (lambda: wsq.encode(GRAY.astype(numpy.int16)), TypeError),
    (lambda: wsq.encode([[1, 2], [3, 4]]), TypeError),
    (lambda: wsq.encode(numpy.zeros((4, 4, 4), numpy.uint8)), ValueError),
    (lambda: wsq.encode(numpy.zeros((0, 4), numpy.uint8)), ValueError),
    (lambda: wsq.encode(numpy.zeros((1, 65536), numpy.uint8)), ValueError),
    (lambda: wsq.encode(GRAY, bitrate=0), ValueError),
    (lambda: wsq.encode(GRAY, bitrate=float("nan")), ValueError),
    (lambda: wsq.encode(GRAY, bitrate="0.75"), TypeError),
    (lambda: wsq.encode(GRAY, ppi=0), ValueError),
    (lambda: wsq.encode(GRAY, ppi=500.0), TypeError),
    (lambda: wsq.encode(GRAY, comment="a\0b"), ValueError),
    (lambda: wsq.encode(GRAY, comment="x" * 65534), ValueError),
    (lambda: wsq.encode(GRAY, comment=7), TypeError),
    (lambda: type8.decode(b"\0", 0, 8, 0), ValueError),
    (lambda: type8.decode(b"\0", 8, 8, 2), ValueError),
    (lambda: type8.decode(b"\0", True, 8, 0), TypeError),
    (lambda: type8.g4_encode(b"\0", 16, 1), ValueError),
    (lambda: lumora.read(SAMPLE, width=8), ValueError),
    (lambda: lumora.read("scan.png"), ValueError),
    (lambda: lumora.read("no_extension"), ValueError),
    (lambda: lumora.read(3.5), TypeError),
    (lambda: lumora.write("out.wsq", GRAY, quality=3), TypeError),
    (lambda: lumora.write("out.pgm", GRAY, bitrate=1), TypeError),
    (lambda: lumora.write("out.png", GRAY), ValueError),
    (lambda: lumora.write("out.xyz", GRAY), ValueError),
    (lambda: lumora.write("out", GRAY), ValueError),
    (lambda: lumora.write("out.pgm", GRAY, format=11), TypeError),
    (lambda: lumora.write("out.pgm", GRAY.astype(float)), TypeError),
]


@pytest.mark.parametrize("call, kind", WRONG_ARGUMENTS, ids=range(len(WRONG_ARGUMENTS)))
def test_wrong_arguments_are_refused_before_the_library_is_called(monkeypatch, call, kind):
    def library_called(*args, **kwargs):
        raise AssertionError("the library was called")

    for name in dir(_lumora):
        if callable(getattr(_lumora, name)) and not name.startswith("_") and name != "extension_key":
            monkeypatch.setattr(_lumora, name, library_called)
    with pytest.raises(kind):
        call()


def test_paths_that_are_not_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        lumora.read(tmp_path / "missing.wsq")
    (tmp_path / "folder.wsq").mkdir()
    with pytest.raises(IsADirectoryError):
        lumora.read(tmp_path / "folder.wsq")
    with pytest.raises(IsADirectoryError):
        lumora.write(tmp_path / "folder.wsq", GRAY)
    with pytest.raises(FileNotFoundError):
        lumora.write(tmp_path / "no" / "such" / "folder.pgm", GRAY)
    (tmp_path / "sig.bin").write_bytes(b"\0" * 8)
    with pytest.raises(FileNotFoundError, match="geometry"):
        lumora.read(tmp_path / "sig.bin")
