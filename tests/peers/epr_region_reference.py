#!/usr/bin/env python3
"""Independent numpy model of the EpR region smoothing and delta over average.

Reads on standard input: the operation ("smooth", "resonances" or "delta"), the frame count, then one line
per frame:
    voiced pitch hasExcitation gain slope depth nE (f a b)*nE nR (f a b)*nR
and prints the same frame lines after the operation (without the operation and the count). Amplitudes are
stored relative to the excitation curve gain + depth (e^(slope f) - 1), which is 0 for a frame without
excitation. Gain, slope, depth and pitch are 32-bit floats; resonance bandwidths are kept within 20..1500 Hz.
Unvoiced frames and unset excitation gains (10000) take no part in the delta over average.
"""
import sys

import numpy as np

f32 = np.float32
UNSET = f32(10000.0)


def read_frames(tokens):
    it = iter(tokens)
    op = next(it)
    n = int(next(it))
    frames = []
    for _ in range(n):
        fr = {
            "voiced": int(next(it)),
            "pitch": f32(float(next(it))),
            "hasExc": int(next(it)),
            "gain": f32(float(next(it))),
            "slope": f32(float(next(it))),
            "depth": f32(float(next(it))),
        }
        for name in ("exc", "res"):
            k = int(next(it))
            fr[name] = np.array([[float(next(it)) for _ in range(3)] for _ in range(k)], dtype=np.float64).reshape(k, 3)
        frames.append(fr)
    return op, frames


def curve(fr, f):
    if not fr["hasExc"]:
        return 0.0
    return float(fr["gain"]) + float(fr["depth"]) * (np.exp(float(fr["slope"]) * f) - 1.0)


def shift(frames, sign):
    for fr in frames:
        for name in ("exc", "res"):
            for row in fr[name]:
                row[1] = row[1] + sign * curve(fr, row[0])


def set_resonance(fr, name, k, col, v):
    if col == 2:
        v = min(max(v, 20.0), 1500.0)
    fr[name][k, col] = v


# ---- smoothing: 3-frame edges (4 for bandwidths), 5-frame interior, in place, two passes ----

def smooth(run, count, get, put, bandwidth):
    n = len(run)

    def average(target, lo, hi, limit_lo, limit_hi):
        limit = min(count(run[i]) for i in range(limit_lo, limit_hi + 1))
        for k in range(limit):
            values = [get(run[i], k) for i in range(lo, hi + 1)]
            put(run[target], k, sum(values) / len(values))

    for _ in range(2):
        if bandwidth:
            if n >= 4:
                average(1, 0, 3, 0, 3)
        elif n >= 3:
            average(1, 0, 2, 0, 3 if n >= 4 else 2)
        if n >= 4:
            average(n - 2, n - 4 if bandwidth else n - 3, n - 1, n - 4, n - 1)
        for u in range(2, n - 2):
            average(u, u - 2, u + 2, u - 2, u + 2)


def smooth_excitation(run):
    for key in ("gain", "slope", "depth"):
        def put(fr, k, v, key=key):
            fr[key] = f32(v)
        smooth(run, lambda fr: 1, lambda fr, k, key=key: float(fr[key]), put, False)


def smooth_lists(run):
    for name in ("exc", "res"):
        for col in (1, 0, 2):  # amplitude, centre, bandwidth
            smooth(run, lambda fr, name=name: len(fr[name]), lambda fr, k, name=name, col=col: fr[name][k, col],
                   lambda fr, k, v, name=name, col=col: set_resonance(fr, name, k, col, v), col == 2)


def smooth_model(frames):
    n = len(frames)
    o = 0
    while True:
        while o < n and not frames[o]["voiced"]:
            o += 1
        if o >= n - 1:
            return
        run = []
        while o < n and frames[o]["voiced"]:
            run.append(frames[o])
            o += 1
        shift(run, 1.0)
        smooth_excitation(run)
        smooth_lists(run)
        shift(run, -1.0)


def smooth_resonances(frames):
    shift(frames, 1.0)
    smooth_lists(frames)
    shift(frames, -1.0)


# ---- delta over average ----

class Envelope:
    """Point list over 0..1, values clipped to +-20000 and held as 32-bit floats, linear between points."""

    def __init__(self):
        self.x = [0.0, 1.0]
        self.y = [f32(0.0), f32(0.0)]

    def add(self, x, y):
        y = f32(min(max(y, -20000.0), 20000.0))
        if x <= 1e-8:
            self.y[0] = y
        elif x >= 0.99999999:
            self.y[-1] = y
        else:
            i = int(np.searchsorted(self.x, x))
            self.x.insert(i, x)
            self.y.insert(i, y)

    def value(self, x):
        return float(np.interp(x, self.x, np.array(self.y, dtype=np.float64)))


def delta_track(n, takes_part, get, put):
    parts = [i for i in range(n) if takes_part(i)]
    if not parts:
        return
    ref = get(parts[0])
    env = Envelope()
    for b in range((n - 1) // 10):
        e = 20 + 10 * b
        block = [get(i) for i in range(e - 20, min(e, n)) if takes_part(i)]
        if block:
            env.add((e - 10) / (n - 1), float(np.mean(block)))
    env.y[0] = env.y[1]
    env.y[-1] = env.y[-2]
    for i in parts:
        put(i, get(i) - env.value(i / (n - 1)) + ref)
    mean = float(np.mean([get(i) for i in parts]))
    c = min(n, 15)
    for i in range(c):
        if takes_part(i):
            v = get(i)
            put(i, v + (c - i) / c * (mean - v))


def delta(frames):
    n = len(frames)
    shift(frames, 1.0)
    if n > 10:
        def voiced(i):
            return frames[i]["voiced"]

        def put_pitch(i, v):
            frames[i]["pitch"] = f32(v)
        delta_track(n, voiced, lambda i: float(frames[i]["pitch"]), put_pitch)
        for key in ("gain", "slope", "depth"):
            def part(i):
                return voiced(i) and frames[i]["hasExc"] and frames[i]["gain"] != UNSET

            def put(i, v, key=key):
                frames[i][key] = f32(v)
            delta_track(n, part, lambda i, key=key: float(frames[i][key]), put)
        for name in ("exc", "res"):
            common = min(len(fr[name]) for fr in frames)
            for k in range(common):
                for col in (0, 1, 2):  # centre, amplitude, bandwidth
                    delta_track(n, voiced, lambda i, name=name, k=k, col=col: frames[i][name][k, col],
                                lambda i, v, name=name, k=k, col=col: set_resonance(frames[i], name, k, col, v))
    shift(frames, -1.0)


def main():
    op, frames = read_frames(sys.stdin.read().split())
    {"smooth": smooth_model, "resonances": smooth_resonances, "delta": delta}[op](frames)
    out = []
    for fr in frames:
        line = [fr["voiced"], float(fr["pitch"]), fr["hasExc"], float(fr["gain"]), float(fr["slope"]),
                float(fr["depth"])]
        for name in ("exc", "res"):
            line.append(len(fr[name]))
            for row in fr[name]:
                line.extend(float(v) for v in row)
        out.append(" ".join(repr(v) if isinstance(v, float) else str(v) for v in line))
    print("\n".join(out))


if __name__ == "__main__":
    main()
