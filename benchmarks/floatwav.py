"""Reading the 32-bit float WAV files kv7-render writes, with Python alone."""
import struct


def read_float_wav(path):
    """The samples of a 32-bit float WAV, one list per channel."""
    with open(path, "rb") as f:
        data = f.read()
    channels, offset = 1, 12
    while offset + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, offset)
        if chunk == b"fmt ":
            channels = struct.unpack_from("<H", data, offset + 10)[0]
        elif chunk == b"data":
            samples = struct.unpack_from("<%df" % (size // 4), data, offset + 8)
            return [list(samples[c::channels]) for c in range(channels)]
        offset += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)
