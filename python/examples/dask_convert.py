#!/usr/bin/python3
"""Converts a folder of images with lumora on a Dask cluster: lumora-cli
batch's plan (same inputs, mirrored names, refusals), its files converted by
the cluster's workers as a Dask bag.

    # on this machine: a LocalCluster of 2 worker processes
    python3 dask_convert.py archive/ out/ --to png --recursive --workers 2

    # on a cluster: the same code, given the scheduler's address
    #   (scheduler host)  dask-scheduler                # listens on tcp://HOST:8786
    #   (every worker)    dask-worker tcp://HOST:8786 --nthreads 1 --nworkers auto
    python3 dask_convert.py /shared/archive /shared/out --to wsq --recursive \\
        --scheduler tcp://HOST:8786

On a cluster every worker needs the lumora package (the same version) and
must see the input and output folders under the same paths as this program
(a shared file system). The plan is made here, once; each worker converts
the tasks it is handed, reading and writing the files itself. Outputs are
written under a temporary name beside the target and renamed when complete,
so a worker lost halfway leaves no partial file, and a run can be repeated.

Exit status: 0 all converted, 1 some failed (listed on stderr), 2 usage error.
"""

from __future__ import annotations

import argparse
import sys

import dask.bag
import distributed

import lumora.batch


def convert_on_dask(
    client: distributed.Client,
    src: str,
    dst: str,
    to: str = "png",
    *,
    formats: str = "all",
    recursive: bool = False,
    partition_size: int = 8,
    **options,
) -> lumora.batch.Summary:
    """Plans the conversion of src into dst (lumora.batch.plan_tree, with
    options such as bitrate=, ppi=, comment=, invert=) and runs its tasks as
    a Dask bag on client's cluster, partition_size files per Dask task.
    Returns the Summary, results in the plan's order."""
    plan = lumora.batch.plan_tree(src, dst, to, formats=formats, recursive=recursive, **options)
    if not plan.tasks:
        return lumora.batch.Summary([], plan.unreadable_folders)
    bag = dask.bag.from_sequence(plan.tasks, partition_size=partition_size)
    results = bag.map(lumora.batch.convert_task, options=plan.options)
    return lumora.batch.Summary(client.compute(results).result(), plan.unreadable_folders)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("src", help="input folder")
    parser.add_argument("dst", help="output folder (created when missing)")
    parser.add_argument("--to", default="png", help="output format, as lumora-cli's --to")
    parser.add_argument("--formats", default="all", help="input formats, as lumora-cli's --formats")
    parser.add_argument("--recursive", action="store_true", help="include the folders below src")
    parser.add_argument("--bitrate", type=float, default=0.75, help="WSQ bit rate")
    parser.add_argument("--ppi", type=int, help="WSQ ppi (default: a WSQ input's own, else 500)")
    parser.add_argument("--comment", help="WSQ comment text")
    parser.add_argument("--scheduler", help="a running Dask scheduler's address (tcp://HOST:8786); "
                        "without it a LocalCluster runs on this machine")  # fmt: skip
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster: worker processes")
    parser.add_argument("--threads", action="store_true",
                        help="LocalCluster: workers as threads of this process, not processes")  # fmt: skip
    args = parser.parse_args(argv)

    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        # One library thread per worker; the library releases the GIL, so
        # thread workers run side by side too.
        cluster = distributed.LocalCluster(
            n_workers=args.workers, threads_per_worker=1, processes=not args.threads,
            host="127.0.0.1", dashboard_address=None,
        )  # fmt: skip
        client = distributed.Client(cluster)
    try:
        summary = convert_on_dask(
            client, args.src, args.dst, args.to, formats=args.formats, recursive=args.recursive,
            bitrate=args.bitrate, ppi=args.ppi, comment=args.comment,
        )  # fmt: skip
    except (ValueError, OSError) as error:
        print(f"dask_convert: {error}", file=sys.stderr)
        return 2
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for folder in summary.unreadable_folders:
        print(f"cannot read folder {folder}: its files are not converted", file=sys.stderr)
    for result in summary.results:
        if not result.ok:
            print(f"failed {result.input}: {result.reason}", file=sys.stderr)
    print(f"{len(summary.results)} files: {summary.converted} converted, {summary.failed} failed")
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
