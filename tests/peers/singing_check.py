#!/usr/bin/env python3
"""The singing check, from outside the system: melodies on the demo singer's syllables written as text
scores, as MIDI scores of note records (system-exclusive messages written with mido) and as Festival
singing-mode files, and the figures of a sung WAVE measured with Praat (To Pitch (ac), 0.01 s, 75..600 Hz)
and numpy.

  singing_check.py write <folder> [short]   writes <name>.sco, <name>.mid, <name>.xml and <name>.notes
                                             per melody (and the loudness variants) and prints the names
  singing_check.py measure <wav> <notes>     prints one "name value" line per figure:
      frames, in_tune_pct        mid-note frames (middle half of each note) and the share of them within
                                 50 cents of the score (an unvoiced frame counts as out of tune)
      worst_note_pct             the lowest share of one note
      peak_dbfs, clipped         peak level and samples at or beyond +-32765 (the synthesiser's limit)
      bursts, worst_burst_db     5 ms windows whose level above 8 kHz rises more than 20 dB over both
                                 neighbourhoods (15..30 ms away), away from "s" and "t" onsets
      onsets, onset_median_ms, onset_worst_ms
                                 onset error: voicing start after a rest or an unvoiced consonant, else
                                 the crossing of the midpoint into a note of another key
      vowel_dbfs                 RMS of the middle halves of the notes together
  A .notes file holds one line per note: begin end key lyric (seconds).
"""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE_WRITE_DIVISION = 480
TEMPO_US = 500000  # 120 quarter notes a minute; times in ticks = seconds * 960

# name, beats per minute, notes as (key, beats, lyric, rest beats after); a key of 0 is a rest.
MELODIES = [
    # a legato run of quavers on nasals and liquids, 150 bpm
    ("legato150", 150, [(52, .5, "l a"), (54, .5, "m a"), (55, .5, "n a"), (57, .5, "l a"), (55, .5, "m a"),
                        (54, .5, "a"), (52, .5, "n a"), (50, .5, "l a"), (52, .5, "m a"), (55, .5, "n a"),
                        (57, .5, "a"), (59, .5, "l a"), (57, .5, "m a"), (55, 1.5, "a")]),
    # staccato with rests, 100 bpm
    ("staccato100", 100, [(55, .5, "t a"), (0, .5, ""), (57, .5, "s a"), (0, .5, ""), (52, .5, "m a"), (0, .5, ""),
                          (54, .25, "t a"), (0, .25, ""), (50, .5, "n a"), (0, 1, ""), (55, 1, "s a")]),
    # a held note of 2 s and slow steps, 60 bpm
    ("held60", 60, [(54, 1, "m a"), (52, 2, "a"), (55, .5, "l a"), (57, .5, "e"), (55, 1, "n a"), (52, 1, "o")]),
    # octave leaps, 90 bpm
    ("leaps90", 90, [(48, 1, "a"), (60, 1, "l a"), (49, .5, "m a"), (61, .5, "a"), (50, 1, "n a"), (0, .5, ""),
                     (59, 1, "t a"), (47, 1, "a"), (57, 1, "m a")]),
    # a third outside the demo's range (about 124..239 Hz), 120 bpm
    ("outside120", 120, [(44, 1, "a"), (43, 1, "m a"), (46, .5, "n a"), (50, .5, "a"), (58, .5, "l a"),
                         (61, 1, "a"), (62, 1, "m a"), (0, .5, ""), (60, 1, "s a")]),
    # quick steps on vowels before nasals and liquids, 160 bpm
    ("vowels160", 160, [(53, .5, "a"), (55, .5, "m a"), (57, .5, "e"), (55, .5, "n a"), (53, .5, "i"),
                        (52, .5, "l a"), (50, .5, "o"), (52, .5, "m a"), (53, .5, "u"), (55, .5, "n a"),
                        (57, .5, "a"), (59, .5, "l a"), (57, .5, "a"), (55, .5, "m a"), (53, 1.5, "a")]),
]
# The short form for the test: two melodies of a few seconds.
SHORT = [
    ("short_legato", 140, [(52, .5, "l a"), (55, .5, "m a"), (57, .5, "a"), (55, .5, "n a"), (52, 1, "a")]),
    ("short_rests", 110, [(55, .5, "t a"), (0, .5, ""), (52, .5, "m a"), (0, .5, ""), (57, 1, "s a")]),
]
LEAD = 0.5  # seconds before the first note
LOUDNESS_MIDI = [40, 85, 120]        # loudness bytes of the MIDI record variants
LOUDNESS_TEXT = [0.3, 0.6, 0.9]      # Loudness of the text variants


def timed_notes(bpm, melody):
    """(begin, end, key, lyric) in seconds, rests left out."""
    beat = 60.0 / bpm
    t = LEAD
    out = []
    for key, beats, lyric in melody:
        length = beats * beat
        if key:
            out.append((round(t, 3), round(t + length, 3), key, lyric))
        t += length
    return out


def write_text(path, notes, loudness=None):
    with open(path, "w") as f:
        f.write("Score_Info{ Tempo: 1 }\nInstrument_Info { CorvinVoice }\nbegin\n")
        for begin, end, key, lyric in notes:
            extra = "" if loudness is None else " Loudness: %.3f" % loudness
            f.write("t%.3f CorvinVoice NoteNumber: %d Duration: t%.3f Lyrics: \"%s\"%s\n" %
                    (begin, key, end - begin, lyric, extra))
        f.write("end\n")


def write_records(path, notes, loudness_byte=71):
    """One note record per note in track 0 (the record layout of the MIDI score), at 960 ticks a second."""
    import mido
    f = mido.MidiFile(type=1, ticks_per_beat=RATE_WRITE_DIVISION)
    track = mido.MidiTrack()
    f.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=TEMPO_US, time=0))
    now = 0
    for begin, end, key, lyric in notes:
        start = int(round(begin * 960))
        ticks = int(round((end - begin) * 960))
        text = [ord(c) for c in lyric]
        # after F0 and its length: 43 50 7F 10, start offset, key, loudness, duration, location, attack type
        # and its two values, release type and two values, vibrato type and two values, transition type and
        # duration, consonant advancement, extra code, lyric length, lyric; then F7
        data = [0x43, 0x50, 0x7F, 0x10, 0, 0, key, loudness_byte, ticks & 0x7F, (ticks >> 7) & 0x7F, 0,
                0, 64, 64, 0, 64, 64, 0, 0, 0, 0, 0, 0, 0, len(text)] + text
        track.append(mido.Message("sysex", data=data, time=start - now))
        now = start
    f.save(path)


def write_festival(path, notes):
    """Festival's singing mode: each note its own word, pitch in Hz, length in seconds, rests between."""
    lines = ['<?xml version="1.0"?>',
             '<!DOCTYPE SINGING PUBLIC "-//SINGING//DTD SINGING mark up//EN" "Singing.v0_1.dtd" []>',
             "<SINGING BPM=\"60\">", '<REST SECONDS="%.3f"></REST>' % notes[0][0]]
    now = notes[0][0]
    for begin, end, key, lyric in notes:
        if begin > now + 1e-6:
            lines.append('<REST SECONDS="%.3f"></REST>' % (begin - now))
        word = lyric.replace(" ", "") or "a"
        word = {"a": "ah", "e": "eh", "i": "ee", "o": "oh", "u": "oo"}.get(word, word.replace("a", "ah"))
        hz = 440.0 * 2 ** ((key - 69) / 12.0)
        lines.append('<PITCH FREQ="%.3f"><DURATION SECONDS="%.3f">%s</DURATION></PITCH>' % (hz, end - begin, word))
        now = end
    lines.append("</SINGING>")
    open(path, "w").write("\n".join(lines) + "\n")


def write_notes(path, notes):
    with open(path, "w") as f:
        for begin, end, key, lyric in notes:
            f.write("%.3f %.3f %d %s\n" % (begin, end, key, lyric.replace(" ", "_") or "-"))


def write(folder, short):
    os.makedirs(folder, exist_ok=True)
    names = []
    for name, bpm, melody in (SHORT if short else MELODIES):
        notes = timed_notes(bpm, [(k, b, l) for k, b, l in melody])
        base = os.path.join(folder, name)
        write_text(base + ".sco", notes)
        write_records(base + ".mid", notes)
        write_festival(base + ".xml", notes)
        write_notes(base + ".notes", notes)
        names.append(name)
    # Loudness variants of the first melody.
    name, bpm, melody = (SHORT if short else MELODIES)[0]
    notes = timed_notes(bpm, melody)
    for v in LOUDNESS_MIDI:
        write_records(os.path.join(folder, "%s_loud%d.mid" % (name, v)), notes, v)
    for v in LOUDNESS_TEXT:
        write_text(os.path.join(folder, "%s_loud%03d.sco" % (name, int(v * 100))), notes, v)
    print(" ".join(names))


def read_wav(path):
    import wave
    with wave.open(path) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        if w.getnchannels() > 1:
            data = data[::w.getnchannels()]
    return data, rate


def praat_pitch(wav):
    script = ('form Pitches\n  sentence file x.wav\nendform\nRead from file: file$\nTo Pitch (ac): 0.01, 75, 15, '
              '"no", 0.03, 0.45, 0.01, 0.35, 0.14, 600\n'
              'n = Get number of frames\nfor i to n\n  t = Get time from frame number: i\n'
              '  f = Get value in frame: i, "Hertz"\n  appendInfoLine: fixed$(t, 4), " ", fixed$(f, 3)\nendfor\n')
    with tempfile.NamedTemporaryFile("w", suffix=".praat", delete=False) as f:
        f.write(script)
        name = f.name
    out = subprocess.run(["praat", "--run", name, os.path.abspath(wav)], capture_output=True, text=True).stdout
    os.unlink(name)
    track = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                t = float(parts[0])
            except ValueError:
                continue
            try:
                hz = float(parts[1])
            except ValueError:
                hz = 0.0  # "--undefined--": unvoiced
            track.append((t, hz if hz > 0 else 0.0))
    return track


def read_notes(path):
    notes = []
    for line in open(path):
        p = line.split()
        if len(p) >= 4:
            notes.append((float(p[0]), float(p[1]), int(p[2]), p[3].replace("_", " ")))
    return notes


def cents_of(hz):
    return 1200.0 * math.log2(hz / 440.0)


def high_band_levels(x, rate, window):
    """dB level above 8 kHz of consecutive windows (FFT per window, Hann)."""
    n = len(x) // window
    if n == 0:
        return np.zeros(0)
    frames = x[:n * window].reshape(n, window) * np.hanning(window)
    spectrum = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    freqs = np.fft.rfftfreq(window, 1.0 / rate)
    band = spectrum[:, freqs >= 8000.0].sum(axis=1) / window
    return 10 * np.log10(np.maximum(band, 1e-3))


def measure(wav, notes_path):
    """The figures of the module's description as an ordered dict."""
    figures = {}

    def put(name, value):
        figures[name] = value

    data, rate = read_wav(wav)
    x = data.astype(np.float64)
    notes = read_notes(notes_path)
    track = praat_pitch(wav)
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    put("peak_dbfs", 20 * math.log10(max(peak, 1.0) / 32768.0))
    put("clipped", int(np.sum(np.abs(x) >= 32765)))  # the synthesiser limits samples to +-32765
    # Mid-note pitch.
    total = good = 0
    worst = 100.0
    rms = []
    for begin, end, key, lyric in notes:
        a, b = begin + (end - begin) / 4, end - (end - begin) / 4
        frames = [hz for t, hz in track if a <= t < b]
        ok = [hz for hz in frames if hz > 0 and abs(cents_of(hz) - (key - 69) * 100) <= 50]
        total += len(frames)
        good += len(ok)
        if frames:
            worst = min(worst, 100.0 * len(ok) / len(frames))
        rms.append(x[int(a * rate):int(b * rate)])
    put("frames", total)
    put("in_tune_pct", 100.0 * good / total if total else 0.0)
    put("worst_note_pct", worst)
    seg = np.concatenate(rms) if rms else np.zeros(1)
    put("vowel_dbfs", 20 * math.log10(max(math.sqrt(float(np.mean(seg ** 2))), 1e-9) / 32768.0))
    # Bursts above 8 kHz.
    window = int(round(0.005 * rate))
    levels = high_band_levels(x, rate, window)
    excluded = []
    for begin, end, key, lyric in notes:
        if lyric[:1] in ("s", "t"):
            excluded.append((begin - 0.3, begin + 0.05))
    bursts = 0
    worst_burst = -100.0
    for i in range(len(levels)):
        t = (i + 0.5) * window / rate
        if any(a <= t <= b for a, b in excluded):
            continue
        left = levels[max(0, i - 6):max(0, i - 2)]
        right = levels[i + 3:i + 7]
        if len(left) == 0 or len(right) == 0:
            continue
        rise = levels[i] - max(float(np.mean(left)), float(np.mean(right)), 0.0)
        worst_burst = max(worst_burst, rise)
        if rise > 20.0:
            bursts += 1
    put("bursts", bursts)
    put("worst_burst_db", worst_burst)
    # Onsets.
    voiced = [(t, hz) for t, hz in track]
    errors = []
    for i, (begin, end, key, lyric) in enumerate(notes):
        after_rest = i == 0 or begin - notes[i - 1][1] > 0.04
        unvoiced_start = lyric[:1] in ("s", "t")
        # From the middle of the note before, at most 0.2 s before the onset.
        start = begin - 0.2 if i == 0 else max(begin - 0.2, (notes[i - 1][0] + notes[i - 1][1]) / 2)
        window_frames = [(t, hz) for t, hz in voiced if start <= t <= begin + 0.2]
        found = None
        if after_rest or unvoiced_start:
            last_unvoiced = None
            for t, hz in window_frames:
                if t > begin + 0.1:
                    break
                if hz <= 0:
                    last_unvoiced = t
            if last_unvoiced is not None:
                for t, hz in window_frames:
                    if t > last_unvoiced and hz > 0:
                        found = t
                        break
                if found is None:
                    found = begin + 0.2  # voicing never started in time
        if found is None and i > 0 and notes[i - 1][2] != key:
            prev = notes[i - 1][2]
            mid = ((prev + key) / 2.0 - 69) * 100.0
            up = key > prev
            for t, hz in window_frames:
                if hz <= 0:
                    continue
                c = cents_of(hz)
                if (c >= mid) if up else (c <= mid):
                    found = t
                    break
            if found is None:
                found = begin + 0.2
        if found is not None:
            errors.append(abs(found - begin) * 1000.0)
            put("note%d_onset_ms" % i, (found - begin) * 1000.0)
    put("onsets", len(errors))
    put("onset_median_ms", float(np.median(errors)) if errors else 0.0)
    put("onset_worst_ms", float(np.max(errors)) if errors else 0.0)
    return figures


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "write":
        write(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "short")
    elif len(sys.argv) == 4 and sys.argv[1] == "measure":
        for name, value in measure(sys.argv[2], sys.argv[3]).items():
            print(name, value)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
