# SPDX-License-Identifier: MIT
"""Threads: which calls give up the GIL, and a Stream shared between
threads, whose every digest must be that of some serial order of the
updates."""
import os
import random
import subprocess
import sys
import threading
import time

import pytest

import hash2
import userfault

MiB = 1 << 20
FILLER_WAIT = 60  # seconds: reached only by a call that hashes holding the GIL


def gives_up_the_gil_while_hashing(call, data):
    """Whether another thread runs Python code while `call` is inside its
    hash of `data` (zero bytes). The call is held on the last page of
    `data` until a thread fills it, which needs the GIL: a call that gave
    the GIL up lets the thread in however late it is scheduled. One that
    holds it waits until a helper process, which needs no GIL of ours, fills
    the page instead, and the thread, let in at last, finds it filled."""
    trap = userfault.Trap(userfault.address_of(data), len(data))
    if trap.fd is None:
        pytest.skip(trap.unavailable)
    done, call_returned = os.pipe()
    filled = []
    try:
        filler = subprocess.Popen(
            [sys.executable, userfault.__file__, str(trap.fd), str(trap.page), str(FILLER_WAIT)],
            stdin=subprocess.PIPE, pass_fds=[trap.fd], start_new_session=True)
        try:
            thread = threading.Thread(
                target=lambda: filled.append(trap.wait_for_a_read(unless=done) and trap.fill()))
            thread.start()
            try:
                call()
            finally:
                os.write(call_returned, b"!")
                thread.join()
        finally:
            filler.stdin.close()  # it ends at once, or after filling the page
            filler.wait()
    finally:
        trap.close()
        os.close(done)
        os.close(call_returned)
    return filled[0]


def lets_other_threads_run(call, attempts=10):
    """Whether another thread runs Python code while `call` runs. With a
    switch interval far longer than the test, a thread waiting for the GIL
    gets it only when the holder gives it up, so it can see the call in
    progress only if the call gave up the GIL. It may be woken too late to
    see it: a call that holds the GIL is never seen, so this shows that a
    call keeps the GIL, and can only miss, never invent, a release."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for _ in range(attempts):
            in_call, seen, go = [False], [], threading.Event()

            def other():
                go.wait()
                seen.append(in_call[0])

            thread = threading.Thread(target=other)
            thread.start()
            go.set()
            until = time.perf_counter() + 0.002  # time for it to wake and wait for the GIL
            while time.perf_counter() < until:
                pass
            in_call[0] = True
            call()
            in_call[0] = False
            thread.join()
            if seen[0]:
                return True
        return False
    finally:
        sys.setswitchinterval(interval)


def _s1_keys(count):
    numpy = pytest.importorskip("numpy")
    return numpy.zeros(count, dtype="S1")


def _keys_of(n):
    """A chunk of 1024 keys holding n bytes, the last the longest."""
    return [bytes(512)] * 1023 + [bytes(n - 512 * 1023)]


# (name, the call on an input of n zero bytes and the object holding its
# last page): each gives up the GIL from 1 MiB on, never below.
AT_THE_THRESHOLD = [
    ("atonce64, bytes", lambda n: (lambda data: (lambda: hash2.atonce64(data), data))(bytes(n))),
    ("atonce128, bytearray",
     lambda n: (lambda data: (lambda: hash2.atonce128(data), data))(bytearray(n))),
    ("Stream.update", lambda n: (lambda data, s: (lambda: s.update(data), data))(
        bytes(n), hash2.Stream())),
    ("Stream(data)",
     lambda n: (lambda data: (lambda: hash2.Stream(memoryview(data)), data))(bytes(n))),
    # out= given: the call imports nothing (an import may give up the GIL).
    ("atonce64_many, one key in a list", lambda n: (lambda keys, out: (lambda: hash2.atonce64_many(
        keys, out=out), keys[0]))([bytes(n)], bytearray(8))),
    ("atonce64_many, a chunk of keys in a list",
     lambda n: (lambda keys, out: (lambda: hash2.atonce64_many(keys, out=out), keys[-1]))(
         _keys_of(n), bytearray(8 * 1024))),
    ("atonce128_many, an S1 array of n keys",
     lambda n: (lambda keys: (lambda: hash2.atonce128_many(keys), keys))(_s1_keys(n))),
]


@pytest.mark.parametrize("name, make", AT_THE_THRESHOLD, ids=[c[0] for c in AT_THE_THRESHOLD])
def test_the_gil_is_given_up_from_1_mib_on(name, make):
    assert gives_up_the_gil_while_hashing(*make(MiB)), f"{name}: 1 MiB hashed holding the GIL"
    assert not lets_other_threads_run(make(MiB - 1)[0]), f"{name}: 1 MiB - 1 hashed without it"


def test_a_long_list_of_short_keys_keeps_the_gil():
    """Released only for a chunk of keys that holds 1 MiB, not for the list."""
    keys, out = [bytes(16)] * (1 << 17), bytearray(8 << 17)  # 2 MiB in all, 16 KiB a chunk
    assert not lets_other_threads_run(lambda: hash2.atonce64_many(keys, out=out))


PERIOD = bytes(range(256))
LARGE = PERIOD * (MiB // 256)  # hashed with the GIL released, under the stream's lock

# (name, threads, short updates per thread, large updates per thread, digests taken meanwhile)
SHARED_STREAM = [
    ("large updates", 4, 0, 6, False),
    ("short and large updates", 4, 400, 4, False),
    ("short and large updates, digests meanwhile", 3, 300, 6, True),
    ("short updates, digests meanwhile", 3, 2000, 0, True),
]


@pytest.mark.parametrize("name, threads, short, large, readers", SHARED_STREAM,
                         ids=[c[0] for c in SHARED_STREAM])
def test_a_shared_stream_is_some_serial_order_of_its_updates(name, threads, short, large, readers):
    """Every update is a whole number of periods of one pattern, so every
    serial order of them gives the same message, and every digest taken
    meanwhile is that of a whole number of periods."""
    order = random.Random(threads * 1000 + short)
    plans = []
    for _ in range(threads):
        plan = [PERIOD * order.randint(1, 3) for _ in range(short)] + [LARGE] * large
        order.shuffle(plan)
        plans.append(plan)
    total = sum(len(piece) for plan in plans for piece in plan) // 256
    prefix, prefixes = hash2.Stream(), set()
    for _ in range(total + 1):
        prefixes.add(prefix.intdigest128())
        prefix.update(PERIOD)
    answer = hash2.Stream(PERIOD * total).intdigest128()

    shared, done, strays, taken = hash2.Stream(), threading.Event(), [], [0]

    def update(plan):
        for piece in plan:
            shared.update(piece)

    def read():
        while not done.is_set():
            for digest in (shared.intdigest128(), shared.copy().intdigest128()):
                taken[0] += 1
                if digest not in prefixes:
                    strays.append(digest)

    workers = [threading.Thread(target=update, args=(plan,)) for plan in plans]
    watchers = [threading.Thread(target=read) for _ in range(2 if readers else 0)]
    for t in watchers + workers:
        t.start()
    for t in workers:
        t.join()
    done.set()
    for t in watchers:
        t.join()
    assert not strays, f"{len(strays)} of {taken[0]} digests are of no serial order"
    assert shared.intdigest128() == answer
