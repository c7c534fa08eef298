# SPDX-License-Identifier: MIT
"""A page of memory that stops whoever reads it until someone fills it
(Linux's userfaultfd), so a test can hold a call inside its hash until it
has seen what it needs to, whatever the scheduler does meanwhile.

Run as a program (`python3 userfault.py FD PAGE SECONDS`, FD inherited), it
fills the page after SECONDS unless its standard input ends first: a filler
that needs no GIL of the test's process."""
import ctypes
import os
import platform
import select
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")

# userfaultfd(2)'s number, on the architectures whose ioctl numbers are the generic ones.
_SYSCALL = {"x86_64": 323, "aarch64": 282, "s390x": 355, "riscv64": 282}
_USER_MODE_ONLY = 1  # faults from user space only: needs no privilege since Linux 5.11
_MADV_DONTNEED = 4
_PAGEFAULT_EVENT = 0x12


class _Range(ctypes.Structure):
    _fields_ = [("start", ctypes.c_uint64), ("len", ctypes.c_uint64)]


class _Api(ctypes.Structure):
    _fields_ = [("api", ctypes.c_uint64), ("features", ctypes.c_uint64),
                ("ioctls", ctypes.c_uint64)]


class _Register(ctypes.Structure):
    _fields_ = [("range", _Range), ("mode", ctypes.c_uint64), ("ioctls", ctypes.c_uint64)]


class _Zeropage(ctypes.Structure):
    _fields_ = [("range", _Range), ("mode", ctypes.c_uint64), ("zeropage", ctypes.c_int64)]


def _iowr(number, record):
    return 3 << 30 | ctypes.sizeof(record) << 16 | 0xAA << 8 | number


_UFFDIO_API = _iowr(0x3F, _Api)
_UFFDIO_REGISTER = _iowr(0x00, _Register)
_UFFDIO_ZEROPAGE = _iowr(0x04, _Zeropage)

_libc = ctypes.CDLL(None, use_errno=True)
_libc.syscall.restype = ctypes.c_long
_libc.ioctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p]
_libc.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]


def _ioctl(fd, request, record):
    """0, or the errno the request failed with."""
    return 0 if _libc.ioctl(fd, request, ctypes.byref(record)) == 0 else ctypes.get_errno()


def _fill(fd, page):
    """Whether this call filled the page with zeros (and woke its reader),
    rather than someone before it."""
    return _ioctl(fd, _UFFDIO_ZEROPAGE, _Zeropage(_Range(page, PAGE), 0, 0)) == 0


def _open():
    """A userfaultfd descriptor, or the reason there is none."""
    number = _SYSCALL.get(platform.machine())
    if sys.platform != "linux" or number is None:
        return None, f"no userfaultfd on {sys.platform} {platform.machine()}"
    fd = -1
    # Non-blocking: a read the filler process resolved leaves no event to
    # read. The user-mode-only flag is Linux 5.11's.
    for flags in (os.O_CLOEXEC | os.O_NONBLOCK | _USER_MODE_ONLY, os.O_CLOEXEC | os.O_NONBLOCK):
        fd = _libc.syscall(number, flags)
        if fd >= 0:
            break
    if fd < 0:
        return None, f"userfaultfd: {os.strerror(ctypes.get_errno())}"
    error = _ioctl(fd, _UFFDIO_API, _Api(0xAA, 0, 0))
    if error:
        os.close(fd)
        return None, f"userfaultfd's API: {os.strerror(error)}"
    return fd, None


def address_of(data):
    """Where the bytes of `data` (bytes, or a writable buffer) start."""
    if isinstance(data, bytes):
        return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
    view = ctypes.c_char.from_buffer(data)
    try:
        return ctypes.addressof(view)
    finally:
        del view


class Trap:
    """The last whole page of zero bytes at [start, start + length), emptied
    and registered, so that the next read of it stops until `fill`. The
    bytes read back as zeros whoever fills it."""

    def __init__(self, start, length):
        self.fd, self.unavailable = _open()
        if self.fd is None:
            return
        self.page = (start + length) // PAGE * PAGE - PAGE
        if self.page < start:
            raise ValueError(f"{length} bytes at {start:#x} hold no whole page")
        if _libc.madvise(self.page, PAGE, _MADV_DONTNEED) != 0:
            raise OSError(ctypes.get_errno(), "madvise")
        error = _ioctl(self.fd, _UFFDIO_REGISTER, _Register(_Range(self.page, PAGE), 1, 0))
        if error:
            os.close(self.fd)
            self.fd, self.unavailable = None, f"userfaultfd's register: {os.strerror(error)}"

    def wait_for_a_read(self, unless):
        """Whether a read of the page waits, once one does or descriptor
        `unless` is readable."""
        ready = select.select([self.fd, unless], [], [])[0]
        if self.fd not in ready:
            return False
        try:
            return os.read(self.fd, 32)[0] == _PAGEFAULT_EVENT
        except BlockingIOError:
            return False

    def fill(self):
        """Whether this call filled the page, rather than someone before it."""
        return _fill(self.fd, self.page)

    def close(self):
        """Unregisters the page: once every process holding the
        descriptor has closed it."""
        os.close(self.fd)


if __name__ == "__main__":
    fd, page, seconds = (int(a) for a in sys.argv[1:])
    if not select.select([sys.stdin], [], [], seconds)[0]:
        _fill(fd, page)
