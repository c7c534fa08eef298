# SPDX-License-Identifier: MIT
"""A typical program using the package, type-checked with mypy --strict by
python/check_package.sh."""
import hash2


def key_of(record: bytes, seed: int = 0) -> int:
    return hash2.atonce64(record, seed=seed)


def digest_file(path: str) -> str:
    stream = hash2.Stream(seed_a=1, seed_b=2)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            stream.update(block)
    return stream.hexdigest128()


class Slot:
    """A seed given by __index__, as the stubs accept it."""

    def __index__(self) -> int:
        return 7


print(key_of(b"hello"), hash2.atonce128(memoryview(b"abc")), hash2.__version__)
print(hash2.atonce64(b"x", seed=Slot()), hash2.Stream(seed_a=Slot(), seed_b=True).hexdigest())
print(digest_file(__file__), hash2.Stream(bytearray(b"x")).intdigest())
