#!/usr/bin/env python3
"""Checks a sung score from outside the system: the WAVE is read with python3-soundfile (and its format
with sox's soxi), its pitch with Praat (To Pitch, 0.01 s, 75..600 Hz), and the notes of the text score
are read from the .sco file itself. Prints one "name value" line per figure:

  rate, bits, channels, samples, peak_dbfs, full_scale
  note<i>_median, note<i>_rms_dbfs (middle half of each note)
  pitch_median, pitch_p90 (cents, over the notes of 0.3 s or more without vibrato)
  onset_median_ms, onset_worst_ms
  vibrato_rate (Hz, of the vibrato note's pitch track) and vibrato_depth (cents, half the 5..95 % range of
  its deviation from its mean), when the score has one

usage: sung_score.py file.wav score.sco
"""
import math
import re
import subprocess
import sys
import tempfile

import numpy as np
import soundfile


def read_score(path):
    text = open(path).read()
    tempo = float(re.search(r"Tempo:\s*([0-9.eE+-]+)", text).group(1))
    notes = []
    for line in text.splitlines():
        m = re.match(r"t(\d+)\s+\S+\s+NoteNumber:\s*(\d+)\s+Duration:\s*t(\d+)", line)
        if m:
            begin = int(m.group(1)) * tempo
            notes.append({"begin": begin, "end": begin + int(m.group(3)) * tempo, "note": int(m.group(2)),
                          "vibrato": "VibratoType" in line})
    return notes


def praat_pitch(wav):
    script = ('form Pitches\n  sentence file x.wav\nendform\nRead from file: file$\nTo Pitch: 0.01, 75, 600\n'
              'n = Get number of frames\nfor i to n\n  t = Get time from frame number: i\n'
              '  f = Get value in frame: i, "Hertz"\n  appendInfoLine: fixed$(t, 4), " ", fixed$(f, 3)\nendfor\n')
    with tempfile.NamedTemporaryFile("w", suffix=".praat", delete=False) as f:
        f.write(script)
        name = f.name
    out = subprocess.run(["praat", "--run", name, wav], capture_output=True, text=True).stdout
    track = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                t, hz = float(parts[0]), float(parts[1])
            except ValueError:
                continue
            track.append((t, hz if hz > 0 else 0.0))
    return track


def cents(hz, note):
    return 1200.0 * math.log2(hz / 440.0) - (note - 69) * 100.0


def main():
    wav, score = sys.argv[1], sys.argv[2]
    info = soundfile.info(wav)
    soxi = subprocess.run(["soxi", "-r", wav], capture_output=True, text=True).stdout.strip()
    print("rate", info.samplerate)
    print("sox_rate", soxi or 0)
    print("bits", 16 if info.subtype == "PCM_16" else 0)
    print("channels", info.channels)
    data, rate = soundfile.read(wav, dtype="int16")
    print("samples", len(data))
    x = data.astype(np.float64)
    peak = np.max(np.abs(x)) if len(x) else 0.0
    print("peak_dbfs", 20 * math.log10(max(peak, 1.0) / 32768.0))
    print("full_scale", int(np.sum((data == 32767) | (data == -32768))))
    notes = read_score(score)
    track = praat_pitch(wav)
    errors = []
    for i, n in enumerate(notes):
        length = n["end"] - n["begin"]
        a, b = n["begin"] + length / 4, n["end"] - length / 4
        seg = x[int(a * rate):int(b * rate)]
        rms = math.sqrt(np.mean(seg ** 2)) if len(seg) else 0.0
        print(f"note{i}_rms_dbfs", 20 * math.log10(max(rms, 1e-9) / 32768.0))
        if length >= 0.3 and not n["vibrato"]:
            e = [abs(cents(hz, n["note"])) for t, hz in track if a <= t < b and hz > 0]
            med = float(np.median(e)) if e else 9999.0
            print(f"note{i}_median", med)
            errors.extend(e)
    print("pitch_median", float(np.median(errors)) if errors else 9999.0)
    print("pitch_p90", float(np.percentile(errors, 90)) if errors else 9999.0)
    offsets = []
    for i, n in enumerate(notes):
        if i == 0:
            continue
        prev = notes[i - 1]
        follows = abs(prev["end"] - n["begin"]) < 1e-3
        found = None
        if follows and prev["note"] != n["note"]:
            mid = ((prev["note"] + n["note"]) / 2 - 69) * 100.0
            up = n["note"] > prev["note"]
            for t, hz in track:
                if t < n["begin"] - 0.2 or t > n["begin"] + 0.2 or hz <= 0:
                    continue
                c = 1200.0 * math.log2(hz / 440.0)
                if (c >= mid) if up else (c <= mid):
                    found = t
                    break
        elif not follows:
            for t, hz in track:
                if t >= n["begin"] - 0.2 and hz > 0 and abs(cents(hz, n["note"])) < 50:
                    found = t
                    break
        if found is not None:
            offsets.append(abs(found - n["begin"]) * 1000.0)
            print(f"note{i}_onset_ms", (found - n["begin"]) * 1000.0)
        elif follows and prev["note"] == n["note"]:
            continue
        else:
            offsets.append(9999.0)
    print("onset_median_ms", float(np.median(offsets)) if offsets else 0.0)
    print("onset_worst_ms", float(np.max(offsets)) if offsets else 0.0)
    for n in notes:
        if n["vibrato"]:
            seg = [(t, cents(hz, n["note"])) for t, hz in track if n["begin"] + 0.1 <= t < n["end"] - 0.05 and hz > 0]
            if len(seg) > 8:
                c = np.array([v for _, v in seg])
                c = c - np.mean(c)
                crossings = [i for i in range(1, len(c)) if c[i - 1] < 0 <= c[i]]
                rate_hz = (len(crossings) - 1) / (seg[crossings[-1]][0] - seg[crossings[0]][0]) \
                    if len(crossings) > 1 else 0.0
                print("vibrato_rate", rate_hz)
                print("vibrato_depth", float(np.percentile(c, 95) - np.percentile(c, 5)) / 2)
            else:
                print("vibrato_rate", 0.0)
                print("vibrato_depth", 0.0)


if __name__ == "__main__":
    main()
