"""EBU R128 integrated loudness and sample peak of a mono render, measured by
Debian's libebur128 (libebur128-1), the library the suite's loudness test
links: both read the same figures."""
import ctypes
import ctypes.util
import math

_MODE_I = 5
_MODE_SAMPLE_PEAK = 17


def _library():
    name = ctypes.util.find_library("ebur128") or "libebur128.so.1"
    lib = ctypes.CDLL(name)
    lib.ebur128_init.restype = ctypes.c_void_p
    lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_size_t]
    lib.ebur128_loudness_global.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
    lib.ebur128_sample_peak.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_double)]
    lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    return lib


_lib = _library()


def loudness_and_peak(samples, sample_rate):
    """Integrated loudness in LUFS and sample peak in dBFS of one channel."""
    state = ctypes.c_void_p(_lib.ebur128_init(1, sample_rate, _MODE_I | _MODE_SAMPLE_PEAK))
    if not state:
        raise RuntimeError("libebur128 could not start a measurement")
    try:
        frames = (ctypes.c_float * len(samples))(*samples)
        loudness, peak = ctypes.c_double(), ctypes.c_double()
        if (_lib.ebur128_add_frames_float(state, frames, len(samples))
                or _lib.ebur128_loudness_global(state, ctypes.byref(loudness))
                or _lib.ebur128_sample_peak(state, 0, ctypes.byref(peak))):
            raise RuntimeError("libebur128 could not measure the render")
        return loudness.value, 20 * math.log10(peak.value)
    finally:
        _lib.ebur128_destroy(ctypes.byref(state))
