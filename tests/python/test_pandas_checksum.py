# SPDX-License-Identifier: MIT
"""hash2.pandas.checksum, the table checksum the database extensions share,
and the date and uuid keys a database's columns bring."""

import datetime
import struct
import uuid

import pytest

import hash2

np = pytest.importorskip("numpy", reason="NumPy is not installed (Debian: python3-numpy)")
pd = pytest.importorskip("pandas", reason="pandas is not installed (Debian: python3-pandas)")
h2pd = pytest.importorskip("hash2.pandas")

WORD = (1 << 64) - 1


def by_hand(df):
    """The checksum's definition over hash_frame's 128-bit rows."""
    rows = h2pd.hash_frame(df, bits=128)
    first = sum(int(v) for v in rows["first"]) & WORD
    second = sum(int(v) for v in rows["second"]) & WORD
    return hash2.atonce128(struct.pack("<QQQ", len(df), first, second))


@pytest.fixture
def frame():
    return pd.DataFrame({"user": [17, 42, 17, 7], "city": ["Oslo", "Lima", "Oslo", "Zürich"],
                         "score": [1.5, -0.0, 1.5, 2.0]})


def test_checksum_is_of_the_multiset_of_rows(frame):
    whole = h2pd.checksum(frame)
    assert whole == by_hand(frame)
    assert h2pd.checksum(frame.iloc[::-1].reset_index(drop=True)) == whole
    assert h2pd.checksum(frame.set_index("city")) != whole  # the index is not a column
    assert h2pd.checksum(frame.drop_duplicates()) != whole
    assert h2pd.checksum(pd.concat([frame, frame.iloc[[3]]])) != whole
    changed = frame.copy()
    changed.loc[3, "score"] = 2.5
    assert h2pd.checksum(changed) != whole
    assert h2pd.checksum(frame, ["city", "user"]) == by_hand(frame[["city", "user"]])


def test_checksum_of_no_rows():
    assert h2pd.checksum(pd.DataFrame({"a": pd.Series([], dtype="int64")})) == hash2.atonce128(bytes(24))


def test_checksum_of_a_dask_frame_is_the_pandas_one(frame):
    dd = pytest.importorskip("dask.dataframe")
    for partitions in (1, 3):
        assert h2pd.checksum(dd.from_pandas(frame, npartitions=partitions)) == h2pd.checksum(frame)


def test_checksum_refuses_other_objects():
    with pytest.raises(TypeError, match="pandas or Dask DataFrame"):
        h2pd.checksum([[1, 2]])


def test_date_is_its_midnight_and_uuid_its_bytes():
    dates = pd.Series([datetime.date(2024, 5, 1), None, datetime.date(1969, 12, 31)], dtype=object)
    midnights = pd.Series(pd.to_datetime(["2024-05-01", None, "1969-12-31"]))
    assert h2pd.hash_series(dates).tolist() == h2pd.hash_series(midnights).tolist()
    ids = [uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), None, uuid.UUID(int=0)]
    as_bytes = pd.Series([None if u is None else u.bytes for u in ids], dtype=object)
    assert h2pd.hash_series(pd.Series(ids, dtype=object)).tolist() == h2pd.hash_series(as_bytes).tolist()
    with pytest.raises(TypeError, match="mixed"):
        h2pd.hash_series(pd.Series([ids[0], "a0eebc99"], dtype=object))
