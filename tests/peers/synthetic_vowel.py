#!/usr/bin/env python3
"""A source-filter vowel of known formants, written as a 16-bit mono WAVE file.

    synthetic_vowel.py <out.wav> <f0 Hz> <seconds> <F1> <B1> <F2> <B2> ... (formant centres and bandwidths, Hz)

The source is a periodic glottal flow whose harmonics fall by 12 dB per octave above the first one, with the
lip radiation's +6 dB per octave; the tract is a cascade of two-pole resonators (one per formant, the digital
resonator of a formant synthesiser, unit gain at 0 Hz). Being periodic, the sound is the sum of its harmonics
with the cascade's magnitude and phase at each, at 44100 Hz, faded in and out over 20 ms and peaking at
-6 dBFS.
"""
import sys
import wave

import numpy as np

RATE = 44100


def resonator(f, centre, bandwidth):
    """Complex response of the two-pole digital resonator at frequencies f, 1 at 0 Hz."""
    r = np.exp(-np.pi * bandwidth / RATE)
    a1 = 2 * r * np.cos(2 * np.pi * centre / RATE)
    a2 = -r * r
    z1 = np.exp(-2j * np.pi * f / RATE)
    return (1 - a1 - a2) / (1 - a1 * z1 - a2 * z1 * z1)


def main():
    out, f0, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    values = [float(v) for v in sys.argv[4:]]
    formants = list(zip(values[0::2], values[1::2]))
    harmonics = f0 * np.arange(1, int((RATE / 2 - 1) // f0) + 1)
    source = 1.0 / (1.0 + (harmonics / f0) ** 2) * (harmonics / f0)  # glottal -12 dB/oct, radiation +6
    tract = np.ones(len(harmonics), dtype=complex)
    for centre, bandwidth in formants:
        tract *= resonator(harmonics, centre, bandwidth)
    spectrum = source * tract
    t = np.arange(int(seconds * RATE)) / RATE
    signal = np.zeros(len(t))
    for h, s in zip(harmonics, spectrum):
        signal += np.abs(s) * np.cos(2 * np.pi * h * t + np.angle(s))
    fade = min(int(0.02 * RATE), len(t) // 2)
    ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(fade) / fade)
    signal[:fade] *= ramp
    signal[len(t) - fade:] *= ramp[::-1]
    signal *= 0.5 / np.max(np.abs(signal))
    samples = np.round(signal * 32767).astype("<i2")
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


if __name__ == "__main__":
    main()
