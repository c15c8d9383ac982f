"""lumora.wsq against lumora-cli: the same pixels, the same facts, the same
bytes at the same settings; and the stream facts a round trip keeps."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

import numpy
import pytest
from PIL import Image

import lumora
from conftest import SAMPLE


def test_decode_of_the_sample_equals_the_cli_pgm_and_info(cli, tmp_path, sample_bytes):
    cli.run("convert", SAMPLE, tmp_path / "print.pgm")
    expected = numpy.asarray(Image.open(tmp_path / "print.pgm"))

    pixels, info = lumora.wsq.decode(sample_bytes)

    assert pixels.dtype == numpy.uint8 and pixels.flags.c_contiguous
    numpy.testing.assert_array_equal(pixels, expected)
    facts = cli.info(SAMPLE)
    assert (info.width, info.height) == (facts["width"], facts["height"])
    assert info.ppi == facts["ppi"]
    assert info.encoder_number == facts["encoder"]
    assert info.implementation_number == facts["implementation_number"]
    assert list(info.comments) == facts["comments"]
    assert info.nistcom["PPI"] == "500" and info.nistcom["PIX_WIDTH"] == str(info.width)
    assert lumora.wsq.info(sample_bytes) == info
    # Any bytes-like input decodes the same.
    numpy.testing.assert_array_equal(lumora.wsq.decode(memoryview(bytearray(sample_bytes)))[0], pixels)


def test_a_reduced_decode_is_the_picture_at_that_scale(sample_bytes):
    full, info = lumora.wsq.decode(sample_bytes)
    height, width = full.shape
    for scale in (2, 4, 8):
        pixels, reduced_info = lumora.wsq.decode(sample_bytes, scale=scale)
        assert pixels.shape == (-(-height // scale), -(-width // scale))
        assert reduced_info == info  # the frame's facts
        # Close to the full picture's box filter, away from the ragged edge.
        rows, cols = height // scale, width // scale
        boxed = full[: rows * scale, : cols * scale].reshape(rows, scale, cols, scale).mean(axis=(1, 3))
        assert numpy.abs(pixels[:rows, :cols] - boxed).mean() < 20
    for bad, error in ((3, ValueError), (0, ValueError), (2.0, TypeError)):
        with pytest.raises(error):
            lumora.wsq.decode(sample_bytes, scale=bad)


@pytest.mark.parametrize(
    "options, cli_args",
    [
        ({}, []),
        ({"bitrate": 1.5, "ppi": 1000, "comment": "left index"},
         ["--bitrate", "1.5", "--ppi", "1000", "--comment", "left index"]),
        ({"bitrate": 0.3, "comment": "NIST_COM 3\nPPI 300\nFGP 2"},
         ["--bitrate", "0.3", "--comment", "NIST_COM 3\nPPI 300\nFGP 2"]),
        ({"comment": "Fingerabdruck: Zeigefinger rechts, Daumen \u00e4"},
         ["--comment", "Fingerabdruck: Zeigefinger rechts, Daumen \u00e4"]),
    ],
    ids=["defaults", "rate-ppi-comment", "nistcom-comment", "utf8-comment"],
)  # fmt: skip
@pytest.mark.parametrize("colour", [False, True], ids=["gray", "rgb"])
def test_encode_bytes_equal_the_cli_at_the_same_settings(
    cli, tmp_path, sample_pixels, options, cli_args, colour
):
    pixels = sample_pixels[:300, :360]
    if colour:
        # Three different planes: the library's gray is their truncated mean.
        pixels = numpy.dstack([pixels, 255 - pixels, pixels // 2])
    source = tmp_path / ("in.ppm" if colour else "in.pgm")
    Image.fromarray(pixels).save(source)
    cli.run("convert", source, tmp_path / "out.wsq", *cli_args)

    assert lumora.wsq.encode(pixels, **options) == (tmp_path / "out.wsq").read_bytes()


def test_a_round_trip_keeps_the_stream_facts(sample_pixels):
    data = lumora.wsq.encode(
        sample_pixels, bitrate=1.0, ppi=300, comment="NIST_COM 3\nPPI 1000\nFGP 7"
    )
    pixels, info = lumora.wsq.decode(data)

    assert pixels.shape == sample_pixels.shape
    # WSQ is lossy: close to the original, not equal.
    error = numpy.abs(pixels.astype(int) - sample_pixels.astype(int))
    assert 0 < error.mean() < 4
    # The caller's fields keep their places, the encoder's replace their values.
    assert list(info.nistcom.items())[:3] == [("NIST_COM", "10"), ("PPI", "300"), ("FGP", "7")]
    assert info.nistcom["WSQ_BITRATE"] == "1.000000"
    assert info.ppi == 300
    # A NISTCOM comment text is merged, not written again on its own.
    assert len(info.comments) == 1 and info.comment.startswith("NIST_COM 10\nPPI 300\nFGP 7\n")


def test_comment_bytes_that_are_not_utf8_come_back_unchanged(sample_pixels):
    raw = b"Caf\xe9 \xff scanner 7"
    info = lumora.wsq.decode(lumora.wsq.encode(sample_pixels[:64, :64], comment=raw))[1]
    assert info.comment.encode("utf-8", "surrogateescape") == raw
    again = lumora.wsq.encode(sample_pixels[:64, :64], comment=info.comment)
    assert lumora.wsq.info(again).comment == info.comment


def test_a_stream_without_nistcom_has_no_ppi_and_no_fields(sample_bytes):
    # The NISTCOM comment is the first segment after SOI; cut it out.
    length = int.from_bytes(sample_bytes[4:6], "big")
    assert sample_bytes[2:4] == b"\xff\xa8"
    stripped = sample_bytes[:2] + sample_bytes[4 + length :]

    pixels, info = lumora.wsq.decode(stripped)

    assert info.ppi == -1 and info.nistcom is None and info.comments == ()
    numpy.testing.assert_array_equal(pixels, lumora.wsq.decode(sample_bytes)[0])


def test_threads_decode_and_encode_the_same_as_one_thread(prints):
    serial = [lumora.wsq.decode(data)[0] for data in prints]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(2):
            parallel = list(pool.map(lambda data: lumora.wsq.decode(data)[0], prints))
            for one, other in zip(serial, parallel):
                numpy.testing.assert_array_equal(one, other)
        # Encoding with different settings on each thread: each stream has
        # its own call's settings, none of another call's.
        jobs = [(image, 0.5 + 0.25 * k, 300 + 100 * k, f"print {k}") for k, image in enumerate(serial)]
        encode = lambda job: lumora.wsq.encode(job[0], bitrate=job[1], ppi=job[2], comment=job[3])  # noqa: E731
        assert list(pool.map(encode, jobs)) == [encode(job) for job in jobs]
