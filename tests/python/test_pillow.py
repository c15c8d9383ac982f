"""The Pillow plugin: WSQ recognised by its first bytes, its metadata in
img.info, saving by format name and by extension with the encoder's bytes."""

from __future__ import annotations

import io

import numpy
import pytest
from PIL import Image, UnidentifiedImageError

import lumora
import lumora.pillow  # noqa: F401  (registers WSQ)
from conftest import SAMPLE


def test_open_reads_the_pixels_and_metadata(tmp_path, sample_bytes):
    pixels, info = lumora.wsq.decode(sample_bytes)
    # Recognised by content: a misleading name, and a file object.
    (tmp_path / "scan.dat").write_bytes(sample_bytes)
    for source in (SAMPLE, tmp_path / "scan.dat", io.BytesIO(sample_bytes)):
        with Image.open(source) as img:
            assert (img.format, img.mode, img.size) == ("WSQ", "L", (800, 750))
            assert img.info["dpi"] == (500, 500)
            assert img.info["nistcom"] == info.nistcom
            assert img.info["comments"] == info.comments
            assert img.info["implementation_number"] == info.implementation_number
            numpy.testing.assert_array_equal(numpy.asarray(img), pixels)


@pytest.mark.parametrize(
    "options, expected",
    [
        ({}, {}),
        ({"bitrate": 1.5, "ppi": 1000, "comment": "left index"},
         {"bitrate": 1.5, "ppi": 1000, "comment": "left index"}),
        ({"dpi": (300, 300)}, {"ppi": 300}),
    ],
    ids=["defaults", "options", "dpi"],
)  # fmt: skip
@pytest.mark.parametrize("mode", ["L", "RGB", "1"])
def test_save_writes_the_encoders_bytes(tmp_path, sample_pixels, options, expected, mode):
    img = Image.fromarray(sample_pixels[:120, :160]).convert(mode)
    source = numpy.asarray(img.convert("L") if mode == "1" else img)
    wanted = lumora.wsq.encode(source, **expected)

    by_name = io.BytesIO()
    img.save(by_name, "WSQ", **options)
    img.save(tmp_path / "print.wsq", **options)

    assert by_name.getvalue() == wanted
    assert (tmp_path / "print.wsq").read_bytes() == wanted


def test_a_round_trip_through_pillow_keeps_size_and_ppi(tmp_path):
    with Image.open(SAMPLE) as img:
        img.save(tmp_path / "copy.wsq", ppi=img.info["dpi"][0], comment="copy")
        original = numpy.asarray(img).astype(int)
    with Image.open(tmp_path / "copy.wsq") as copy:
        assert copy.size == (800, 750) and copy.info["dpi"] == (500, 500)
        assert copy.info["comments"][-1] == "copy"
        assert numpy.abs(numpy.asarray(copy).astype(int) - original).mean() < 4


def test_modes_without_a_wsq_form_are_refused(tmp_path):
    with pytest.raises(OSError, match="cannot write mode RGBA as WSQ"):
        Image.new("RGBA", (40, 40)).save(tmp_path / "x.wsq")


def test_a_damaged_wsq_file_is_not_identified(sample_bytes):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(sample_bytes[:150]))
