# Sung takes of known expression for the karaoke checks, made with numpy (a harmonic voice whose
# pitch and level follow the expression, with a sung pitch's slow drift of 4 cents rms), with MIDI
# references written by mido.
#
#   karaoke_takes.py FOLDER [short | fresh]
#
# Writes into FOLDER the WAVE files (44.1 kHz, 16 bit, mono), the MIDI files and truth.txt, whose
# lines are
#   take NAME WAV
#   note TAKE ONSET END HZ KIND A B    (KIND steady: A = fade-out s; vibrato: A = rate Hz, B = depth
#                                       cents; scoop: A = size cents, B = length s; fall: the same)
#   midi TAKE PATH SHIFT...            (the reference's onsets minus the sung ones, one per note)
# Takes: "vibrato" (notes with vibrato, each after a rest), "ends" (scoop-ups, fall-downs and
# steady notes with fade-outs, each after a rest), "detached" and "legato" (8-note melodies, the
# legato one gliding over 50 ms between its notes).
# "short" writes a few notes of each kind (4-note melodies, vibrato notes of 1.0 s, not 1.6 s) for a
# quick check. "fresh" writes takes of other sizes, rates, keys, melodies and tempo from another seed
# (material the detectors were not tuned on).
import sys

import mido
import numpy as np

SR = 44100
folder = sys.argv[1]
short = len(sys.argv) > 2 and sys.argv[2] == 'short'
fresh = len(sys.argv) > 2 and sys.argv[2] == 'fresh'
rng = np.random.default_rng(2027 if fresh else 7)
truth = []


def midi_hz(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


class Take:
    """A take built note by note: per-sample pitch (Hz, 0 in rests) and level."""

    def __init__(self, name):
        self.name = name
        self.hz = []
        self.level = []
        self.t = 0.0
        self.notes = []

    def rest(self, seconds):
        n = int(round(seconds * SR))
        self.hz.append(np.zeros(n))
        self.level.append(np.zeros(n))
        self.t += n / SR

    def note(self, cents, level, kind, a, b, key):
        """cents: the course of the pitch re MIDI key `key`, per sample; level: per sample."""
        onset = self.t
        hz = midi_hz(key)
        cents = cents + drift(len(cents))
        self.hz.append(hz * 2.0 ** (cents / 1200.0))
        self.level.append(level)
        self.t += len(cents) / SR
        self.notes.append((key, onset, self.t))
        truth.append('note %s %.6f %.6f %.4f %s %g %g' % (self.name, onset, self.t, hz, kind, a, b))
        return onset

    def write(self):
        hz = np.concatenate(self.hz)
        level = np.concatenate(self.level)
        # A voice of 24 harmonics falling 6 dB an octave, with a formant near 700 Hz; each harmonic
        # above 10 kHz is left out. The pitch in rests holds the last sung pitch (no phase jump).
        held = hz.copy()
        last = 200.0
        for i in range(len(held)):
            if held[i] > 0:
                last = held[i]
            else:
                held[i] = last
        phase = 2 * np.pi * np.cumsum(held) / SR
        out = np.zeros(len(hz))
        for k in range(1, 25):
            f = k * held
            gain = (1.0 / k) * (1.0 + 2.0 * np.exp(-0.5 * ((f - 700.0) / 250.0) ** 2))
            gain = np.where(f < 10000.0, gain, 0.0)
            out += gain * np.sin(k * phase + 0.3 * k)
        out *= level
        out += 1e-4 * rng.standard_normal(len(out))
        out *= 0.25 / max(1e-9, np.max(np.abs(out)))
        path = '%s/%s.wav' % (folder, self.name)
        write_wave(path, out)
        truth.append('take %s %s' % (self.name, path))

    def reference(self, variant, shifts, legato):
        """A MIDI reference of the notes with onsets moved by shifts (legato: each note ends where
        the next begins)."""
        keys = [k for k, _, _ in self.notes]
        on = [o + s for (_, o, _), s in zip(self.notes, shifts)]
        off = [e + s for (_, _, e), s in zip(self.notes, shifts)]
        for i in range(len(keys) - 1):
            off[i] = on[i + 1] if legato[i] else min(off[i], on[i + 1])
        path = '%s/%s_%d.mid' % (folder, self.name, variant)
        write_midi(path, keys, on, off)
        truth.append('midi %s %s %s' % (self.name, path, ' '.join('%g' % s for s in shifts)))


def write_wave(path, x):
    data = np.clip(np.round(x * 32767.0), -32768, 32767).astype('<i2').tobytes()
    header = b'RIFF' + (36 + len(data)).to_bytes(4, 'little') + b'WAVEfmt ' + (16).to_bytes(4, 'little')
    header += (1).to_bytes(2, 'little') + (1).to_bytes(2, 'little') + SR.to_bytes(4, 'little')
    header += (SR * 2).to_bytes(4, 'little') + (2).to_bytes(2, 'little') + (16).to_bytes(2, 'little')
    header += b'data' + len(data).to_bytes(4, 'little')
    with open(path, 'wb') as f:
        f.write(header + data)


def write_midi(path, keys, on, off):
    tpq = 960  # a quarter of 0.5 s: 1920 ticks a second
    events = []
    for k, a, b in zip(keys, on, off):
        events.append((int(round(a * 1920)), 1, mido.Message('note_on', note=k, velocity=100)))
        events.append((int(round(b * 1920)), 0, mido.Message('note_off', note=k, velocity=0)))
    events.sort(key=lambda e: (e[0], e[1]))
    f = mido.MidiFile(type=1, ticks_per_beat=tpq)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    f.tracks.append(conductor)
    tr = mido.MidiTrack()
    now = 0
    for tick, _, m in events:
        tr.append(m.copy(time=tick - now))
        now = tick
    f.tracks.append(tr)
    f.save(path)


def drift(n):
    """The unsteadiness of a sung pitch: noise below about 4 Hz, 4 cents rms."""
    step = int(SR / 50)  # 20 ms knots, smoothly joined
    knots = rng.standard_normal(n // step + 4)
    smooth = np.convolve(knots, np.hanning(9), mode='same')
    x = np.interp(np.arange(n) / step, np.arange(len(smooth)), smooth)
    return 4.0 * x / max(1e-9, np.std(smooth))


def envelope(n, attack=0.03, release=0.03):
    """Level 1 with raised-cosine ends of the given lengths."""
    e = np.ones(n)
    a = int(attack * SR)
    r = int(release * SR)
    if a > 0:
        e[:a] = 0.5 - 0.5 * np.cos(np.pi * np.arange(a) / a)
    if r > 0:
        e[n - r:] *= 0.5 + 0.5 * np.cos(np.pi * np.arange(r) / r)
    return e


def seconds(n):
    return np.arange(n) / SR


# Vibrato: a steady start of 0.2 s, the depth reached over 0.15 s, then held to the end.
vib = Take('vibrato')
rates = [4.5, 5.5, 6.5, 7.5]
depths = [20, 50, 100]
cases = [(4.5, 20, 57), (7.5, 100, 64), (5.5, 50, 60)] if short else \
    [(r, d, (59, 66)[(i + j) % 2]) for i, r in enumerate((5.0, 6.0, 7.0)) for j, d in enumerate((30, 70))] if fresh else \
    [(r, d, (57, 64)[(i + j) % 2]) for i, r in enumerate(rates) for j, d in enumerate(depths)]
vib.rest(0.4)
for rate, depth, key in cases:
    n = int((1.0 if short else 1.6) * SR)
    t = seconds(n)
    ramp = np.clip((t - 0.2) / 0.15, 0.0, 1.0)
    cents = depth * ramp * np.sin(2 * np.pi * rate * np.maximum(t - 0.2, 0.0))
    vib.note(cents, envelope(n, 0.03, 0.05), 'vibrato', rate, depth, key)
    vib.rest(0.4)
vib.write()
vib.reference(0, [0.0] * len(vib.notes), [False] * len(vib.notes))

# Note ends and starts: scoops rise to the note, falls leave it, steady notes fade out.
ends = Take('ends')
ends.rest(0.35)
scoop_cases = [(200, 0.12, 60)] if short else \
    [(s, l, key) for s in (150, 300) for l in (0.1, 0.16) for key in (53, 62)] if fresh else \
    [(s, l, key) for s in (100, 200, 400) for l in (0.06, 0.12, 0.2) for key in (55, 60, 65)]
for size, length, key in scoop_cases:
    n = int(0.9 * SR)
    t = seconds(n)
    x = np.clip(t / length, 0.0, 1.0)
    cents = -size * (1.0 - (0.5 - 0.5 * np.cos(np.pi * x)))
    ends.note(cents, envelope(n, 0.03, 0.04), 'scoop', size, length, key)
    ends.rest(0.35)
fall_cases = [(200, 0.1, 60, True), (1000, 0.3, 64, False)] if short else \
    [(s, l, key, (i + j) % 2 == 1) for i, s in enumerate((300, 700)) for j, l in enumerate((0.15, 0.25))
     for key in (53, 62)] if fresh else \
    [(s, l, key, (i + j) % 2 == 0) for i, s in enumerate((200, 500, 1000)) for j, l in enumerate((0.1, 0.2, 0.3))
     for key in (55, 60, 65)]
for size, length, key, fading in fall_cases:
    n = int(0.9 * SR)
    t = seconds(n)
    start = 0.9 - length
    x = np.clip((t - start) / length, 0.0, 1.0)
    # The pitch leaves the note slowly and falls faster (a fall as sung); the level fades with it
    # (fading) or holds to a 15 ms end.
    cents = -size * x ** 1.5
    level = envelope(n, 0.03, 0.015)
    if fading:
        level *= 10.0 ** (-18.0 * x / 20.0)
    ends.note(cents, level, 'fall', size, length, key)
    ends.rest(0.35)
fade_cases = [(0.025, 55), (0.2, 65)] if short else \
    [(f, key) for f in (0.015, 0.04, 0.15, 0.25) for key in (53, 62)] if fresh else \
    [(f, key) for f in (0.01, 0.025, 0.05, 0.1, 0.2, 0.3) for key in (55, 60, 65)]
for fade, key in fade_cases:
    n = int(0.9 * SR)
    ends.note(np.zeros(n), envelope(n, 0.03, fade), 'steady', fade, 0.0, key)
    ends.rest(0.35)
ends.write()
ends.reference(0, [0.0] * len(ends.notes), [False] * len(ends.notes))


# Melodies of 8 notes; the references have the sung onsets and moved ones.
def melody(name, keys, lengths, rests, glide, shift_sets):
    take = Take(name)
    take.rest(0.4)
    for i, (key, length) in enumerate(zip(keys, lengths)):
        n = int(round(length * SR))
        t = seconds(n)
        cents = np.zeros(n)
        legato_in = i > 0 and rests[i - 1] == 0.0
        legato_out = i + 1 < len(keys) and rests[i] == 0.0
        # A raised-cosine glide of `glide` s centred on each legato boundary.
        s = lambda u: 0.5 - 0.5 * np.cos(np.pi * np.clip(u, 0.0, 1.0))
        if legato_in:
            cents += (keys[i - 1] - key) * 100.0 * (1.0 - s(0.5 + t / glide))
        if legato_out:
            cents += (keys[i + 1] - key) * 100.0 * s((t - (length - glide / 2)) / glide)
        cents += 12.0 * np.sin(2 * np.pi * 5.0 * t + i)  # a little natural wobble
        level = envelope(n, 0.0 if legato_in else 0.03, 0.0 if legato_out else 0.04)
        take.note(cents, level, 'steady', 0.0, 0.0, key)
        take.rest(rests[i])
    take.write()
    legato = [r == 0.0 for r in rests]
    for v, shifts in enumerate(shift_sets):
        take.reference(v, shifts[:len(keys)], legato)


# Onsets moved by up to 0.3 s either way, neighbours by at most 0.25 s against each other.
moved = [[0.3, 0.1, -0.15, -0.3, -0.1, 0.15, 0.3, 0.05], [-0.3, -0.1, 0.15, 0.3, 0.1, -0.15, -0.3, -0.05]]
if short:
    melody('detached', [60, 64, 62, 67], [0.5, 0.55, 0.45, 0.6], [0.3, 0.3, 0.3, 0.4], 0.04,
           [[0.0] * 4, [0.3, 0.1, -0.15, -0.3], [-0.3, -0.1, 0.15, 0.3]])
    melody('legato', [60, 64, 62, 67], [0.55, 0.5, 0.6, 0.55], [0.0, 0.0, 0.0, 0.4], 0.05,
           [[0.0] * 4, [0.3, 0.1, -0.15, -0.3], [-0.3, -0.1, 0.15, 0.3]])
elif fresh:
    # Another melody at a slower tempo (notes 1.25 times as long), moved by up to 0.28 s (neighbours by
    # at most 0.25 s against each other).
    keys = [62, 65, 69, 67, 64, 60, 62, 57]
    lengths = [0.5, 0.45, 0.55, 0.6, 0.45, 0.5, 0.55, 0.6]
    shifts = [[-0.28, -0.05, 0.2, -0.02, -0.25, -0.05, 0.18, -0.05], [0.25, 0.02, 0.1, 0.28, 0.05, -0.15, -0.28, -0.06]]
    melody('detached', keys, [1.25 * x for x in lengths], [0.3, 0.35, 0.25, 0.3, 0.35, 0.3, 0.25, 0.4], 0.04,
           [[0.0] * 8] + shifts)
    melody('legato', keys, [1.25 * x for x in lengths], [0.0] * 7 + [0.4], 0.06, [[0.0] * 8] + shifts)
else:
    keys = [57, 60, 62, 64, 62, 67, 65, 60]
    melody('detached', keys, [0.5, 0.45, 0.6, 0.5, 0.55, 0.7, 0.45, 0.6], [0.3, 0.25, 0.35, 0.3, 0.25, 0.3, 0.3, 0.4],
           0.04, [[0.0] * 8] + moved)
    melody('legato', keys, [0.55, 0.5, 0.6, 0.5, 0.65, 0.55, 0.5, 0.7], [0.0] * 7 + [0.4], 0.05, [[0.0] * 8] + moved)

with open(folder + '/truth.txt', 'w') as f:
    f.write('\n'.join(truth) + '\n')
