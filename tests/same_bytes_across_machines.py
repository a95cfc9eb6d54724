#!/usr/bin/env python3
"""Runs two builds of the program, one for this machine and one for another processor or system
(through its emulator), on the same generated inputs, and requires the same status, messages and
bytes: by name, and through standard input and output as pipes and as redirected files, where a
stream left in text mode (as on Windows by default) would translate or stop at some byte.

Usage: same_bytes_across_machines.py NATIVE_PROGRAM OTHER_COMMAND...
OTHER_COMMAND is the other build's program with the emulator's words before it.
Exits 77 (a skip) when the native program has not been built."""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
WINDOW = 32768
HOP = 8192

# (name, format tag, bits, sample rate)
ENCODINGS = [
    ("u8", 1, 8, 8000),
    ("s16", 1, 16, 44100),
    ("s24", 1, 24, 48000),
    ("s32", 1, 32, 96000),
    ("f32", 3, 32, 22050),
]


def samples(frames, seed):
    """A centre tone, two side tones and noise, loud enough that the output clips at times."""
    state = seed
    for i in range(frames):
        state = (state * 1103515245 + 12345) % 2**31
        noise = state / 2**31 - 0.5
        centre = 0.55 * math.sin(i * 0.031) + 0.2 * math.sin(i * 0.9)
        yield (centre + 0.45 * math.sin(i * 0.0071) + 0.1 * noise,
               centre - 0.4 * math.sin(i * 0.013) - 0.1 * noise)


def encode(value, tag, bits):
    if tag == 3:
        return struct.pack("<f", value * 1.1)  # some values past full scale
    top = 2 ** (bits - 1)
    v = max(-top, min(top - 1, int(math.floor(value * top))))
    if bits == 8:
        return bytes([v + 128])
    return v.to_bytes(bits // 8, "little", signed=True)


def wave(tag, bits, rate, frames, seed):
    block = 2 * bits // 8
    data = b"".join(encode(l, tag, bits) + encode(r, tag, bits) for l, r in samples(frames, seed))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, tag,
                         2, rate, rate * block, block, bits, b"data", len(data))
    return header + data


# How standard input and output are set up: input from nothing, from the file (redirected) or
# from a pipe fed with the file; output to a pipe, or redirected to out.wav.
NO_INPUT, FILE_INPUT, PIPE_INPUT = "none", "file", "pipe"


def run(command, args, folder, stdin=NO_INPUT, file=None, stdout_to_file=False):
    output = os.path.join(folder, "out.wav")
    source = open(os.path.join(folder, file) if stdin == FILE_INPUT else os.devnull, "rb")
    feed = None
    if stdin == PIPE_INPUT:
        source.close()
        source = subprocess.PIPE
        with open(os.path.join(folder, file), "rb") as f:
            feed = f.read()
    sink = open(output, "wb") if stdout_to_file else subprocess.PIPE
    with subprocess.Popen(command + args, cwd=folder, stdin=source, stdout=sink,
                          stderr=subprocess.PIPE) as process:
        out, err = process.communicate(feed, timeout=600)
    for stream in (source, sink):
        if stream is not subprocess.PIPE:
            stream.close()
    data = b""
    if os.path.exists(output):
        with open(output, "rb") as f:
            data = f.read()
        os.remove(output)
    return process.returncode, out or b"", err, data


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    # The runs happen in a folder of their own.
    native = os.path.abspath(sys.argv[1])
    other = [os.path.abspath(w) if os.path.exists(w) else w for w in sys.argv[2:]]
    if not os.access(native, os.X_OK):
        print(f"skipped: no native program at {native}; build the default preset first")
        return SKIP

    cases = []  # (what, input name, arguments, standard input, standard output to out.wav)
    with tempfile.TemporaryDirectory(prefix="tirk-machines-") as folder:
        for seed, (name, tag, bits, rate) in enumerate(ENCODINGS, start=1):
            for length, frames in (("long", WINDOW + 4 * HOP + 777), ("short", 3001)):
                file = f"{name}-{length}.wav"
                data = wave(tag, bits, rate, frames, seed)
                # The bytes that text mode translates (0x0A, 0x0D) or stops at (0x1A).
                assert length == "short" or all(b in data[44:] for b in (b"\n", b"\r", b"\x1a"))
                with open(os.path.join(folder, file), "wb") as f:
                    f.write(data)
                cases.append((f"{name}, {length}", file, [file, "out.wav"], NO_INPUT, False))
            long = f"{name}-long.wav"
            cases.append((f"{name}, long, through pipes", long, ["-", "-"], PIPE_INPUT, False))
            cases.append((f"{name}, long, redirected from and to files", long, ["-", "-"],
                          FILE_INPUT, True))
            cases.append((f"{name}, long, by name to a pipe", long, [long, "-"], NO_INPUT, False))
        cases.append(("s16, long, cut-offs 150 and 12000", "s16-long.wav",
                      ["s16-long.wav", "out.wav", "150", "12000"], NO_INPUT, False))
        # Names are UTF-8 on Linux and UTF-16 on Windows.
        shutil.copy(os.path.join(folder, "s24-long.wav"), os.path.join(folder, "Déjà vu.wav"))
        cases.append(("s24, long, a name outside ASCII", "Déjà vu.wav", ["Déjà vu.wav", "out.wav"],
                      NO_INPUT, False))

        failed = 0
        for what, file, args, stdin, stdout_to_file in cases:
            expected = run([native], args, folder, stdin, file, stdout_to_file)
            got = run(other, args, folder, stdin, file, stdout_to_file)
            differ = [part for part, a, b in zip(("status", "standard output", "standard error",
                                                  "output file"), expected, got) if a != b]
            if expected[0] != 0:
                differ.append(f"native status {expected[0]}")
            size = len(expected[1]) + len(expected[3])
            print(f"FAILED: {what} ({', '.join(differ)})" if differ else
                  f"same: {what}, {size} bytes")
            failed += bool(differ)
        print(f"{len(cases) - failed} passed, {failed} failed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
