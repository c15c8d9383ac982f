"""lumora.batch: folder conversion by lumora-cli batch's rules, with
lumora-cli batch itself as the oracle (the same tree converted by both gives
the same outputs and refusals), the guards of the plan, and the failures a
run counts instead of raising."""

from __future__ import annotations

import os
import re
from pathlib import Path

import numpy
import pytest
from PIL import Image

import lumora
import lumora.batch


def make_tree(root: Path, prints: list[bytes]) -> Path:
    """src/ with: two WSQ prints, a PGM and a JPEG 2000 file whose name
    collides with a print's (a.wsq and a.jp2 both give a.*), a print in a
    subfolder, a link to that subfolder (not followed), a named pipe with a
    WSQ name (not a regular file), a damaged WSQ file, a leftover temporary
    of an interrupted run, and an output folder out/ inside the tree holding
    an older output (not searched)."""
    src = root / "src"
    (src / "sub").mkdir(parents=True)
    (src / "out").mkdir()
    (src / "a.wsq").write_bytes(prints[0])
    (src / "B.WSQ").write_bytes(prints[1])
    pixels, _ = lumora.wsq.decode(prints[2])
    lumora.write(src / "c.pgm", pixels)
    lumora.write(src / "a.jp2", pixels[:64, :64])
    (src / "sub" / "d.wsq").write_bytes(prints[3])
    (src / "damaged.wsq").write_bytes(prints[4][:200])
    (src / ".lumora-tmp-0123456789abcdef-e.wsq").write_bytes(prints[5])
    (src / "out" / "old.wsq").write_bytes(prints[6])
    os.symlink("sub", src / "link")
    os.mkfifo(src / "pipe.wsq")
    return src


def cli_batch(cli, src: Path, dst: Path, *args: str) -> tuple[set[str], set[str]]:
    """lumora-cli batch's converted inputs and its failure lines."""
    import subprocess

    run = subprocess.run(
        [cli.program, "batch", src, dst, "--jobs", "1", *args],
        capture_output=True, text=True, timeout=300,
    )  # fmt: skip
    converted = set(re.findall(r"^converted (.*) -> ", run.stdout, re.M))
    failed = set(re.findall(r"^failed (.*?): ", run.stderr, re.M))
    return converted, failed


@pytest.mark.parametrize("to", ["png", "wsq", "pgm", "bin-g4"])
def test_same_outputs_and_refusals_as_lumora_cli(tmp_path, prints, cli, to):
    ours = make_tree(tmp_path / "ours", prints)
    theirs = make_tree(tmp_path / "theirs", prints)
    summary = lumora.batch.convert_tree(
        ours, ours / "out", to=to, recursive=True, bitrate=1.25, jobs=2
    )
    converted, failed = cli_batch(cli, theirs, theirs / "out", "--to", to, "--recursive",
                                  "--bitrate", "1.25")  # fmt: skip

    def rel(path: str, root: Path) -> str:
        return str(Path(path).relative_to(root))

    assert {rel(r.input, ours) for r in summary.results if r.ok} == {
        rel(p, theirs) for p in converted
    }
    assert {rel(r.input, ours) for r in summary.results if not r.ok} == {
        rel(p, theirs) for p in failed
    }
    # The guards: the collision's later file refused, the damaged print
    # unreadable, nothing else planned.
    outcomes = {rel(r.input, ours): r.outcome for r in summary.results}
    assert outcomes == {
        "a.wsq": "converted", "B.WSQ": "converted", "damaged.wsq": "unreadable",
        "sub/d.wsq": "converted", "a.jp2": "refused", "c.pgm": "converted",
    }  # fmt: skip
    assert (summary.converted, summary.unreadable, summary.refused, summary.failed) == (4, 1, 1, 2)
    assert not summary.ok
    refusal = next(r for r in summary.results if r.outcome == "refused")
    assert refusal.reason.startswith("refusing to write ")

    extension = {"png": ".png", "wsq": ".wsq", "pgm": ".pgm", "bin-g4": ".bin"}[to]
    for name in ("a", "B", "c", "sub/d"):
        mine = ours / "out" / (name + extension)
        peer = theirs / "out" / (name + extension)
        if to == "png":  # Pillow's gray PNG against lumora-cli's: the same pixels
            assert Image.open(mine).mode == "L"
            assert numpy.array_equal(
                numpy.asarray(Image.open(mine).convert("RGB")),
                numpy.asarray(Image.open(peer).convert("RGB")),
            )
        else:  # the library's writers: the same bytes
            assert mine.read_bytes() == peer.read_bytes(), name
        if to == "bin-g4":
            assert mine.with_suffix(".txt").read_bytes() == peer.with_suffix(".txt").read_bytes()
    # Nothing written but the outputs: no temporaries, nothing through the link.
    written = sorted(str(p.relative_to(ours / "out")) for p in (ours / "out").rglob("*"))
    expected = {"a", "B", "c", "sub/d"}
    names = {n.rsplit(".", 1)[0] for n in written if "." in n}
    assert names == expected | {"old"}
    assert not [n for n in written if ".lumora-tmp-" in n or n.startswith("link")]


def test_outputs_that_would_replace_inputs_are_refused(tmp_path, prints):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.wsq").write_bytes(prints[0])
    pixels, _ = lumora.wsq.decode(prints[1])
    lumora.write(src / "b.pgm", pixels)
    summary = lumora.batch.convert_tree(src, src, to="wsq", jobs=1)
    assert [(Path(r.input).name, r.outcome) for r in summary.results] == [
        ("a.wsq", "refused"), ("b.pgm", "converted"),
    ]  # fmt: skip
    assert (src / "a.wsq").read_bytes() == prints[0]
    # Type-8 output beside its inputs (a.wsq and the b.wsq just written):
    # each .bin with its geometry file.
    summary = lumora.batch.convert_tree(src, src, to="bin", formats="wsq", jobs=1)
    assert [r.outcome for r in summary.results] == ["converted", "converted"]
    assert all((src / name).exists() for name in ("a.bin", "a.txt", "b.bin", "b.txt"))


def test_options_reach_each_file(tmp_path, prints):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.wsq").write_bytes(prints[0])
    plan = lumora.batch.plan_tree(src, tmp_path / "new" / "out", to="WSQ", ppi=1000,
                                  comment="batch", bitrate=2.0)  # fmt: skip
    assert (tmp_path / "new" / "out").is_dir()
    assert plan.options == lumora.batch.ConvertOptions("wsq", 2.0, 1000, "batch", False)
    assert [Path(t.output).name for t in plan.tasks] == ["a.wsq"]
    result = lumora.batch.convert_task(plan.tasks[0], plan.options)
    assert result.ok, result.reason
    pixels, _ = lumora.wsq.decode(prints[0])
    expected = lumora.wsq.encode(pixels, bitrate=2.0, ppi=1000, comment="batch")
    assert Path(plan.tasks[0].output).read_bytes() == expected


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda src, dst: lumora.batch.convert_tree(src, dst, to="gif"), ValueError),
        (lambda src, dst: lumora.batch.convert_tree(src, dst, formats="wsq,xyz"), ValueError),
        (lambda src, dst: lumora.batch.convert_tree(src / "missing", dst), FileNotFoundError),
        (lambda src, dst: lumora.batch.convert_tree(src / "a.wsq", dst), NotADirectoryError),
        (lambda src, dst: lumora.batch.convert_tree(src, src / "a.wsq"), NotADirectoryError),
        (lambda src, dst: lumora.batch.convert_tree(src, dst, to="png", invert=True), ValueError),
        (lambda src, dst: lumora.batch.convert_tree(src, dst, to=5), TypeError),
        (lambda src, dst: lumora.batch.convert_tree(src, dst, jobs=0), ValueError),
    ],
)
def test_bad_arguments_raise_before_any_file_is_written(tmp_path, prints, call, error):
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.wsq").write_bytes(prints[0])
    with pytest.raises(error):
        call(src, tmp_path / "dst")
    assert not list((tmp_path / "dst").rglob("*.*")) if (tmp_path / "dst").exists() else True


def test_pillow_inputs_give_lumora_clis_pixels(tmp_path, cli):
    """Formats lumora-cli reads with Qt and lumora.batch with Pillow: a 16-bit
    gray PNG (scaled to 8 bits), a palette GIF-like PNG and an RGB BMP give
    the same PGM/PPM pixels from both."""
    src = tmp_path / "src"
    src.mkdir()
    ramp = numpy.arange(0, 65536, 64, dtype=numpy.uint16).reshape(32, 32)
    Image.fromarray(ramp).save(src / "deep.png")
    rgb = numpy.random.default_rng(5).integers(0, 256, (24, 40, 3), dtype=numpy.uint8)
    Image.fromarray(rgb).save(src / "colour.bmp")
    Image.fromarray(rgb).convert("P", palette=Image.ADAPTIVE).save(src / "palette.png")
    summary = lumora.batch.convert_tree(src, tmp_path / "ours", to="ppm", jobs=1)
    assert summary.ok, summary.results
    cli_batch(cli, src, tmp_path / "theirs", "--to", "ppm")
    for name in ("deep", "colour", "palette"):
        ours, _ = lumora.read(tmp_path / "ours" / f"{name}.ppm")
        theirs, _ = lumora.read(tmp_path / "theirs" / f"{name}.ppm")
        assert numpy.array_equal(ours, theirs), name
