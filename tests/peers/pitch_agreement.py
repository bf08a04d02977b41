#!/usr/bin/env python3
"""Compares the Praat pitch tracks (To Pitch, 0.01 s, 75..600 Hz) of two WAVE files over the frames voiced
in both. Prints "name value" lines: common_frames, median_cents, p90_cents (absolute differences).

usage: pitch_agreement.py first.wav second.wav
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sung_score import praat_pitch  # noqa: E402


def main():
    a = praat_pitch(sys.argv[1])
    # The frame times of the two analyses differ when the durations do: each frame of the first is paired
    # with the second's frame nearest in time (at most 5 ms away).
    b = {round(t * 1000.0): hz for t, hz in praat_pitch(sys.argv[2])}
    diffs = []
    for t, hz in a:
        ms = round(t * 1000.0)
        other = next((b[m] for m in range(ms - 5, ms + 6) if m in b), 0.0)
        if hz > 0 and other > 0:
            diffs.append(abs(1200.0 * math.log2(other / hz)))
    diffs.sort()
    print("common_frames", len(diffs))
    print("median_cents", diffs[len(diffs) // 2] if diffs else 9999.0)
    print("p90_cents", diffs[min(len(diffs) - 1, int(0.9 * len(diffs)))] if diffs else 9999.0)


if __name__ == "__main__":
    main()
