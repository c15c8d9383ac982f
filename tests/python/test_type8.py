"""lumora.type8: the Group 4 coder against libtiff (through Pillow) in both
directions, and the Type-8 forms' polarity, threshold and short data."""

from __future__ import annotations

import io

import numpy
import pytest
from PIL import Image

import lumora
import lumora.batch
from lumora import type8


def libtiff_group4(bits: numpy.ndarray) -> bytes:
    """The Group 4 strip libtiff writes for a bilevel image (1 bits as given)."""
    buffer = io.BytesIO()
    Image.fromarray(bits.astype(bool)).save(buffer, "TIFF", compression="group4")
    tiff = Image.open(io.BytesIO(buffer.getvalue()))
    (offset,), (count,) = tiff.tag_v2[273], tiff.tag_v2[279]  # one strip
    return buffer.getvalue()[offset : offset + count]


@pytest.mark.parametrize("width", [8, 100, 2560])
def test_group4_streams_equal_libtiff_both_ways(sample_pixels, width):
    rows = sample_pixels[:48]
    bits = numpy.tile(rows < 128, (1, width // rows.shape[1] + 1))[:, :width]
    packed = numpy.packbits(bits, axis=1).tobytes()
    theirs = libtiff_group4(bits)

    assert type8.g4_encode(packed, width, 48) == theirs
    assert type8.g4_decode(theirs, width, 48) == packed


def test_uncompressed_data_is_white_for_1_bits_and_short_data_is_black():
    gray = type8.decode(b"\xff\x00", 8, 2, type8.UNCOMPRESSED)
    numpy.testing.assert_array_equal(gray, [[255] * 8, [0] * 8])
    assert type8.encode(gray) == b"\xff\x00"

    short = type8.decode(bytes([0xFF]) * 10, 8, 16, type8.UNCOMPRESSED)
    assert (short[:10] == 255).all() and (short[10:] == 0).all()


def test_a_group4_stream_that_ends_early_leaves_white_rows():
    stream = type8.encode(numpy.zeros((5, 8), numpy.uint8), type8.GROUP4)
    gray = type8.decode(stream, 8, 16, type8.GROUP4)
    assert (gray[:5] == 0).all() and (gray[5:] == 255).all()


@pytest.mark.parametrize("compression", [type8.UNCOMPRESSED, type8.GROUP4])
def test_both_forms_keep_the_thresholded_image(sample_pixels, compression):
    image = sample_pixels[200:264, 300:401].copy()
    image[0, :4] = [127, 128, 129, 130]  # 128 and below are black
    data = type8.encode(image, compression)

    gray = type8.decode(data, 101, 64, compression)

    numpy.testing.assert_array_equal(gray, numpy.where(image > 128, 255, 0))
    if compression == type8.UNCOMPRESSED:
        assert len(data) == type8.packed_size(101, 64) == 13 * 64
    assert type8.compression_for_size(len(data), 101, 64) == compression
    # invert: 255 - v before the threshold.
    inverted = type8.decode(type8.encode(image, compression, invert=True), 101, 64, compression)
    numpy.testing.assert_array_equal(inverted, numpy.where(255 - image.astype(int) > 128, 255, 0))


@pytest.mark.parametrize("fmt", ["bin", "bin-g4"])
def test_one_invert_through_every_route_equals_the_cli(tmp_path, cli, fmt):
    # A 256-level gradient: with 255 - v before the threshold exactly the
    # levels below 127 come out white; every route gives lumora-cli's bytes.
    gradient = numpy.tile(numpy.arange(256, dtype=numpy.uint8), (4, 1))
    (tmp_path / "in").mkdir()
    Image.fromarray(gradient).save(tmp_path / "in" / "g.pgm")
    cli.run("convert", tmp_path / "in" / "g.pgm", tmp_path / "cli.bin", "--to", fmt, "--invert")
    expected = (tmp_path / "cli.bin").read_bytes()
    compression = type8.GROUP4 if fmt == "bin-g4" else type8.UNCOMPRESSED
    bits = type8.decode(expected, 256, 4, compression)
    numpy.testing.assert_array_equal(bits[0], numpy.where(numpy.arange(256) < 127, 255, 0))

    assert type8.encode(gradient, compression, invert=True) == expected
    lumora.write(tmp_path / "write.bin", gradient, format=fmt, invert=True)
    assert (tmp_path / "write.bin").read_bytes() == expected
    summary = lumora.batch.convert_tree(tmp_path / "in", tmp_path / "out", fmt, invert=True)
    assert [r.outcome for r in summary.results] == ["converted"]
    assert (tmp_path / "out" / "g.bin").read_bytes() == expected


def test_geometry_files_round_trip(tmp_path):
    type8.write_geometry(tmp_path / "sig.bin", type8.GROUP4, 512, 256)
    assert (tmp_path / "sig.txt").read_text() == "1\n512\n256\n"
    assert type8.geometry_path(tmp_path / "sig.bin") == str(tmp_path / "sig.txt")
    assert type8.read_geometry(tmp_path / "sig.bin") == (1, 512, 256)
    (tmp_path / "other.txt").write_text("  0\n\n640 the width\n-3\n")
    assert type8.read_geometry(tmp_path / "other.bin") == (0, 640, -3)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["other.txt", "sig.txt"]
