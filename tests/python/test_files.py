"""lumora.read and lumora.write: every reader and writer of the library's file
routes, with Pillow, lumora-cli and the peer-made reference images as
oracles; settings that stay with their call; the safe output path."""

from __future__ import annotations

import os

import numpy
import pytest
from PIL import Image

import lumora
from conftest import DATA, SAMPLE


def as_rgb(pixels: numpy.ndarray) -> numpy.ndarray:
    return pixels if pixels.ndim == 3 else numpy.dstack([pixels] * 3)


def pillow_rgb(path) -> numpy.ndarray:
    return numpy.asarray(Image.open(path).convert("RGB"))


# One file per reader (and per gray and colour form where both exist), with
# its reference picture written by another program.
READS = [
    ("formats/jpeg2000/rgb_lossless.jp2", "formats/jpeg2000/rgb_lossless.ref.ppm", "jp2", 3),
    ("formats/jpeg2000/gray_lossless.jp2", "formats/jpeg2000/gray_lossless.ref.ppm", "jp2", 2),
    ("formats/jpeg2000/rgb_codestream.jpc", "formats/jpeg2000/rgb_codestream.ref.ppm", "jpc", 3),
    ("formats/netpbm/bilevel.pbm", "formats/netpbm/bilevel.ref.ppm", "pbm", 2),
    ("formats/netpbm/gray.pgm", "formats/netpbm/gray.ref.ppm", "pgm", 2),
    ("formats/netpbm/color.ppm", "formats/netpbm/color.ref.ppm", "ppm", 3),
    ("formats/tga/cmap_raw.tga", "formats/tga/cmap_raw.ref.ppm", "tga", 3),
    ("formats/sgi/rgb_rle.rgb", "formats/sgi/rgb_rle.ref.ppm", "rgb", 3),
    ("formats/sgi/gray_rle.rgb", "formats/sgi/gray_rle.ref.ppm", "rgb", 2),
    ("formats2/pcx_8bit.pcx", "formats2/ref_c256.ppm", "pcx", 3),
    ("formats2/gif_256.gif", "formats2/ref_c256.ppm", "gif", 3),
    ("formats2/psd_rgb_rle.psd", "formats2/ref_rgb.ppm", "psd", 3),
    ("formats2/psd_gray_raw.psd", "formats2/ref_gray.ppm", "psd", 2),
    ("formats2/iff_8planes.iff", "formats2/ref_c256.ppm", "iff", 3),
    ("formats2/cel_256.cel", "formats2/ref_cel_256.ppm", "cel", 3),
]


@pytest.mark.parametrize("name, reference, key, ndim", READS, ids=[r[0].split("/")[-1] for r in READS])
def test_read_gives_the_reference_pixels(name, reference, key, ndim):
    pixels, info = lumora.read(DATA / name)

    assert pixels.dtype == numpy.uint8 and pixels.ndim == ndim
    assert (info.format, info.width, info.height) == (key, pixels.shape[1], pixels.shape[0])
    assert info.wsq is None and info.compression is None
    numpy.testing.assert_array_equal(as_rgb(pixels), pillow_rgb(DATA / reference))


def test_read_of_a_wsq_file_equals_the_cli_and_the_in_memory_decoder(cli, tmp_path, sample_bytes):
    cli.run("convert", SAMPLE, tmp_path / "print.pgm")
    # The extension counts by its first three letters in any letter case.
    (tmp_path / "print.WSQx").write_bytes(sample_bytes)

    pixels, info = lumora.read(tmp_path / "print.WSQx")

    numpy.testing.assert_array_equal(pixels, numpy.asarray(Image.open(tmp_path / "print.pgm")))
    assert info.format == "wsq"
    assert info.wsq == lumora.wsq.decode(sample_bytes)[1]


@pytest.mark.parametrize("fmt", ["jp2", "jpc", "pbm", "pgm", "ppm", "tga", "rgb"])
@pytest.mark.parametrize("colour", [False, True], ids=["gray", "rgb"])
def test_written_files_read_back_the_same_in_pillow(tmp_path, fmt, colour):
    rng = numpy.random.default_rng(7)
    image = rng.integers(0, 256, (21, 34, 3) if colour else (21, 34), dtype=numpy.uint8)
    path = tmp_path / f"out.{fmt}"

    lumora.write(path, image)

    pixels, _ = lumora.read(path)
    # Pillow sees what lumora reads back.
    numpy.testing.assert_array_equal(pillow_rgb(path), as_rgb(pixels))
    if fmt not in ("pbm", "pgm") or not colour:
        if fmt == "pbm":
            image = numpy.where(image > 127, 255, 0)  # one bit per pixel
        numpy.testing.assert_array_equal(as_rgb(pixels), as_rgb(image))
    assert os.listdir(tmp_path) == [path.name]


def test_write_names_the_format_or_takes_it_from_the_extension(tmp_path, sample_pixels):
    image = sample_pixels[:40, :50]
    lumora.write(tmp_path / "a.dat", image, format="PGM")
    lumora.write(tmp_path / "b.SGI.rgb", image)
    lumora.write(tmp_path / "c.Tga", image)

    # Each file is written exactly under its name, nothing appended.
    assert sorted(os.listdir(tmp_path)) == ["a.dat", "b.SGI.rgb", "c.Tga"]
    assert (tmp_path / "a.dat").read_bytes().startswith(b"P5")
    numpy.testing.assert_array_equal(numpy.asarray(Image.open(tmp_path / "c.Tga").convert("L")), image)


def test_wsq_files_have_the_bytes_of_the_encoder_and_the_cli(cli, tmp_path, sample_pixels):
    image = sample_pixels[:200, :256]
    Image.fromarray(image).save(tmp_path / "in.pgm")
    cli.run("convert", tmp_path / "in.pgm", tmp_path / "cli.wsq", "--bitrate", "2", "--ppi", "1000",
            "--comment", "right thumb")  # fmt: skip

    lumora.write(tmp_path / "ours.wsq", image, bitrate=2, ppi=1000, comment="right thumb")
    lumora.write(tmp_path / "plain.wsq", image)

    assert (tmp_path / "ours.wsq").read_bytes() == (tmp_path / "cli.wsq").read_bytes()
    assert (tmp_path / "plain.wsq").read_bytes() == lumora.wsq.encode(image)


def test_settings_of_one_call_never_reach_the_next(tmp_path, sample_pixels):
    image = sample_pixels[:100, :120]
    lumora.write(tmp_path / "first.wsq", image, bitrate=3, ppi=300, comment="person A")
    # Reading a WSQ file sets the library's ppi and comment on this thread.
    lumora.read(tmp_path / "first.wsq")

    lumora.write(tmp_path / "second.wsq", image)

    second = lumora.read(tmp_path / "second.wsq")[1].wsq
    assert second.ppi == 500 and second.comment == "" and "person A" not in second.comments
    assert second.nistcom["WSQ_BITRATE"] == "0.750000"
    assert (tmp_path / "second.wsq").read_bytes() == lumora.wsq.encode(image)


@pytest.mark.parametrize("fmt, compression", [("bin", 0), ("bin-g4", 1)])
def test_type8_files_equal_the_cli_and_read_back(cli, tmp_path, sample_pixels, fmt, compression):
    image = sample_pixels[:64, :100]  # a width that is not a multiple of 8
    Image.fromarray(image).save(tmp_path / "in.pgm")
    cli.run("convert", tmp_path / "in.pgm", tmp_path / "cli.bin", "--to", fmt)

    lumora.write(tmp_path / "ours.bin", image, format=fmt)

    assert (tmp_path / "ours.bin").read_bytes() == (tmp_path / "cli.bin").read_bytes()
    assert (tmp_path / "ours.txt").read_text() == f"{compression}\n100\n64\n"
    assert (tmp_path / "ours.txt").read_bytes() == (tmp_path / "cli.txt").read_bytes()
    expected = numpy.where(image > 128, 255, 0)
    for read_with in ({}, {"width": 100, "height": 64}, {"width": 100, "height": 64, "compression": compression}):
        pixels, info = lumora.read(tmp_path / "ours.bin", **read_with)
        numpy.testing.assert_array_equal(pixels, expected)
        assert (info.format, info.compression) == ("bin", compression)


def test_colour_gives_the_wsq_bytes_of_the_cli(cli, tmp_path):
    # One gray rule for colour, the library's, whichever front end hands the
    # picture over: lumora.write, lumora.wsq.encode and lumora-cli agree.
    y, x = numpy.mgrid[0:61, 0:97]
    colour = numpy.dstack([(x * 37 + y) & 255, (y * 53) & 255, (x * y * 7) & 255]).astype(numpy.uint8)
    Image.fromarray(colour).save(tmp_path / "colour.ppm")
    cli.run("convert", tmp_path / "colour.ppm", tmp_path / "cli.wsq", "--comment", "card 7")

    lumora.write(tmp_path / "ours.wsq", colour, comment="card 7")

    expected = (tmp_path / "cli.wsq").read_bytes()
    assert (tmp_path / "ours.wsq").read_bytes() == expected
    assert lumora.wsq.encode(colour, comment="card 7") == expected


def test_a_failed_write_leaves_the_existing_file_and_no_temporary(tmp_path, sample_pixels):
    import resource
    import signal

    target = tmp_path / "keep.wsq"
    target.write_bytes(b"the earlier file")
    noise = numpy.random.default_rng(7).integers(0, 256, (400, 400), numpy.uint8)
    # A full disk, played by a file-size limit: the library's write fails
    # half way.
    saved = resource.getrlimit(resource.RLIMIT_FSIZE)
    handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, saved[1]))
    try:
        with pytest.raises(lumora.Error) as failure:
            lumora.write(target, noise, bitrate=5)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, saved)
        signal.signal(signal.SIGXFSZ, handler)

    # The library's message names the file the caller asked for.
    assert failure.value.message.startswith(f"{target}: ")
    assert target.read_bytes() == b"the earlier file"
    assert os.listdir(tmp_path) == ["keep.wsq"]
