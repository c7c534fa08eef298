# SPDX-License-Identifier: MIT
"""The Dask recipe of docs/dataframes.md on a distributed.LocalCluster of four
worker processes, each started with its own PYTHONHASHSEED: every worker
gives every row the same hashes and bucket as one pandas process, in every
run."""

import ipaddress
import logging
import os
import pathlib
import re
import sys
import types

import pytest

np = pytest.importorskip("numpy", reason="NumPy is not installed (Debian: python3-numpy)")
pd = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")
dask = pytest.importorskip("dask", reason="Dask is not installed (Debian: python3-dask)")
dd = pytest.importorskip("dask.dataframe", reason="dask.dataframe is not importable")
distributed = pytest.importorskip("distributed", reason="distributed is not installed (Debian: python3-distributed)")
cloudpickle = pytest.importorskip("cloudpickle")

import hash2.pandas as h2pd  # noqa: E402

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "dataframes.md"
HASH_SEEDS = ("11", "222", "3333", "44444")
KEYS = ["user", "city"]
BUCKETS = 16

# The helpers below run on the workers, which cannot import this file.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


@pytest.fixture(scope="module")
def recipe():
    """The page's recipe as a module of its own; not importable by name, so
    its functions travel to the workers by value."""
    if not PAGE.exists():
        pytest.skip(f"outside the source tree: no {PAGE}")
    blocks = re.findall(r"^```python\n(.*?)^```$", PAGE.read_text(encoding="utf-8"), re.M | re.S)
    code = next(b for b in blocks if "def write_buckets" in b)
    module = types.ModuleType("dataframes_recipe")
    exec(compile(code, "<the Dask recipe of docs/dataframes.md>", "exec"), module.__dict__)
    return module


def visits(rows, seed):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "user": pd.array(rng.integers(0, rows // 4, rows), dtype="Int64"),
        "city": rng.choice(["Oslo", "Lima", "Pune", "\u00c5lesund", None], rows),
        "kind": pd.Categorical(rng.choice(["a", "b", "c"], rows)),
        "amount": rng.choice([0.5, -0.0, 0.0, np.nan, 12.25], rows),
        "day": pd.to_datetime("2024-01-01") + pd.to_timedelta(rng.integers(0, 5, rows), unit="D"),
    })
    frame.loc[rng.random(rows) < 0.05, "user"] = pd.NA
    # Repeated rows, for the deduplication.
    return pd.concat([frame, frame.sample(rows // 3, random_state=seed)], ignore_index=True)


@pytest.fixture(scope="module")
def client():
    environ = dict(os.environ)
    spawn_environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
    # Loopback only, as the page's block; worker processes started one at a
    # time, each with its own PYTHONHASHSEED (set before it is spawned).
    with distributed.LocalCluster(n_workers=0, processes=True, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                                  silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as client:
            for count, seed in enumerate(HASH_SEEDS, start=1):
                # The nanny sets its variables in this process too, and takes
                # this process's over its configuration's: put them back
                # before each worker.
                os.environ.pop("PYTHONHASHSEED", None)
                try:
                    with dask.config.set({"distributed.nanny.pre-spawn-environ":
                                          {**spawn_environ, "PYTHONHASHSEED": seed}}):
                        cluster.scale(count)
                        client.wait_for_workers(count, timeout=60)
                finally:
                    os.environ.clear()
                    os.environ.update(environ)
            yield client


def process_tree():
    """This process and every process descended from it, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):  # not a process, or one gone since
            pass
    tree = {os.getpid()}
    while True:
        children = {pid for pid, parent in parents.items() if parent in tree} - tree
        if not children:
            return tree
        tree |= children


def socket_inodes(pids):
    inodes = set()
    for pid in pids:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(int(target[len("socket:["):-1]))
    return inodes


def listening_addresses(pids):
    """(address, port) of each TCP socket in the LISTEN state that one of
    pids holds, from /proc/net/tcp and tcp6 (addresses as 32-bit words in
    the host's order)."""
    inodes = socket_inodes(pids)
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table, encoding="ascii") as rows:
            for row in rows.readlines()[1:]:
                fields = row.split()
                if fields[3] != "0A" or int(fields[9]) not in inodes:
                    continue
                host, port = fields[1].split(":")
                raw = bytes.fromhex(host)
                words = b"".join(raw[i:i + 4][::-1] if sys.byteorder == "little" else raw[i:i + 4]
                                 for i in range(0, len(raw), 4))
                found.append((ipaddress.ip_address(words), int(port, 16)))
    return found


def off_loopback(addresses):
    def loopback(ip):
        mapped = getattr(ip, "ipv4_mapped", None)
        return ip.is_loopback or (mapped is not None and mapped.is_loopback)
    return [f"{ip}:{port}" for ip, port in addresses if not loopback(ip)]


needs_proc = pytest.mark.skipif(not os.path.exists("/proc/net/tcp"), reason="no /proc/net/tcp here")


@needs_proc
def test_the_cluster_listens_on_loopback_only(client, recipe, tmp_path):
    frame = dd.from_pandas(visits(400, 7), npartitions=4)
    recipe.write_buckets(frame, KEYS, 4, tmp_path)
    # The cluster is up (every worker registered) and has run the recipe.
    listening = listening_addresses(process_tree())
    assert len(listening) >= 1 + 2 * len(HASH_SEEDS)  # the scheduler, each nanny and worker
    assert off_loopback(listening) == []


@needs_proc
def test_the_pages_script_listens_on_loopback_only(monkeypatch):
    """The page's block run as a script, its cluster's listeners read just
    before the cluster closes, its workers still up."""
    if not PAGE.exists():
        pytest.skip(f"outside the source tree: no {PAGE}")
    seen = []

    class Checked(distributed.LocalCluster):
        def __exit__(self, *exc):
            seen.append(listening_addresses(process_tree()))
            return super().__exit__(*exc)

    monkeypatch.setattr(distributed, "LocalCluster", Checked)
    blocks = re.findall(r"^```python\n(.*?)^```$", PAGE.read_text(encoding="utf-8"), re.M | re.S)
    code = next(b for b in blocks if "def write_buckets" in b)
    exec(compile(code, "<the Dask recipe of docs/dataframes.md>", "exec"), {"__name__": "__main__"})
    assert len(seen) == 1 and len(seen[0]) >= 5
    assert off_loopback(seen[0]) == []


def hash_seed_and_hash():
    return os.environ.get("PYTHONHASHSEED"), hash("the same string")


def test_workers_hash_strings_differently(client):
    seen = client.run(hash_seed_and_hash)
    assert len(seen) == 4
    assert sorted(seed for seed, _ in seen.values()) == sorted(HASH_SEEDS)
    assert len({h for _, h in seen.values()}) == 4


def on_this_worker(function, *args):
    return distributed.get_worker().address, function(*args)


def test_every_worker_gives_every_row_what_pandas_gives(client, recipe):
    frame = visits(2000, 35)
    expected = recipe.add_hashes(frame, KEYS, BUCKETS)
    pieces = np.array_split(np.arange(len(frame)), 3)
    for address in client.scheduler_info()["workers"]:
        futures = [client.submit(on_this_worker, recipe.add_hashes, frame.iloc[rows], KEYS, BUCKETS,
                                 workers=[address], allow_other_workers=False, pure=False)
                   for rows in pieces]
        results = client.gather(futures)
        assert {where for where, _ in results} == {address}
        pd.testing.assert_frame_equal(pd.concat([part for _, part in results]), expected)


def test_buckets_are_the_same_in_every_run(client):
    # Fixed values: what any process, binding or release of this major
    # version gives for these rows.
    frame = pd.DataFrame({"user": [17, 42, 7, None], "city": ["Oslo", "Lima", None, "Pune"]})
    frame["user"] = frame["user"].astype("Int64")

    def buckets():
        h = h2pd.hash_frame(frame)
        return [int(b) for b in h2pd.partition(h, 1000)], [int(b) for b in h2pd.jump(h, 1000)]

    assert buckets() == GOLDEN_BUCKETS
    assert all(got == GOLDEN_BUCKETS for got in client.run(buckets).values())


GOLDEN_BUCKETS = ([93, 106, 310, 861], [300, 628, 281, 658])


def sorted_rows(frame):
    frame = frame.reset_index()
    return frame.sort_values(list(frame.columns), ignore_index=True)


def test_the_recipe_equals_one_pandas_process(client, recipe, tmp_path):
    frame = visits(3000, 36)
    hashed = recipe.add_hashes(frame, KEYS, BUCKETS)
    expected = sorted_rows(recipe.drop_repeated_rows(hashed).set_index("bucket"))
    assert len(expected) == len(frame.drop_duplicates())
    for npartitions in (2, 7):
        got = recipe.deduplicated_buckets(dd.from_pandas(frame, npartitions=npartitions), KEYS, BUCKETS)
        assert got.npartitions == BUCKETS
        parts = client.compute(list(got.to_delayed()), sync=True)
        assert all((part.index == b).all() for b, part in enumerate(parts))
        pd.testing.assert_frame_equal(sorted_rows(pd.concat(parts)), expected)

        directory = tmp_path / f"from-{npartitions}"
        recipe.write_buckets(dd.from_pandas(frame, npartitions=npartitions), KEYS, BUCKETS, directory)
        files = {int(p.stem.split("-")[1]): pd.read_csv(p) for p in directory.glob("bucket-*.csv")}
        assert sorted(files) == list(range(BUCKETS))
        assert all((part["bucket"] == b).all() for b, part in files.items())
        assert sum(len(part) for part in files.values()) == len(expected)
