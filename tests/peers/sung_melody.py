# A melody of twelve notes written with mido (120 BPM, a 0.3 s rest after the sixth note) and sung by
# espeak-ng: one monotone vowel, its fundamental found by autocorrelation, shifted by sox to each note's
# pitch and cut to its length; the notes are joined so that each starts 0.2 s later than in the file.
# Usage: sung_melody.py <folder>; writes melody.mid and sung.wav there and prints "key begin duration"
# (seconds) per note as mido reads them back.
import sys, os, subprocess, wave, mido
import numpy as np
out = sys.argv[1]
def run(*a):
    subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
# The melody: 12 notes at 120 BPM, a 0.3 s rest after the sixth.
keys = [57, 60, 62, 64, 62, 60, 59, 62, 64, 65, 64, 60]
ticks = [480, 360, 240, 480, 360, 600, 480, 240, 360, 480, 360, 720]
f = mido.MidiFile(ticks_per_beat=480)
t = mido.MidiTrack()
f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
for i, (k, d) in enumerate(zip(keys, ticks)):
    t.append(mido.Message('note_on', note=k, velocity=80, time=288 if i == 6 else 0))
    t.append(mido.Message('note_off', note=k, velocity=0, time=d))
f.save(os.path.join(out, 'melody.mid'))
notes = []
now = 0.0
begin = {}
for m in mido.MidiFile(os.path.join(out, 'melody.mid')):
    now += m.time
    if m.type == 'note_on':
        begin[m.note] = now
    elif m.type == 'note_off':
        notes.append((m.note, begin[m.note], now - begin[m.note]))
# A monotone sung vowel, slowed to last longer than any note.
raw = os.path.join(out, 'raw.wav')
base = os.path.join(out, 'base.wav')
run('espeak-ng', '-v', 'es+f2', '-s', '80', '-p', '50', '-m', '-w', raw,
    '<speak><prosody range="0">aaaaaa</prosody></speak>')
run('sox', raw, '-r', '44100', '-c', '1', '-b', '16', base, 'silence', '1', '0.01', '0.5%', 'reverse',
    'silence', '1', '0.01', '0.5%', 'reverse', 'tempo', '-s', '0.6', 'gain', '-n', '-3')
with wave.open(base) as w:
    x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
    rate = w.getframerate()
# Its fundamental by autocorrelation over the middle half.
mid = x[len(x) // 4: 3 * len(x) // 4]
mid = mid - mid.mean()
ac = np.correlate(mid, mid, 'full')[len(mid) - 1:]
lo, hi = int(rate / 400), int(rate / 80)
lag = lo + int(np.argmax(ac[lo:hi]))
f0 = rate / lag
parts = []
def silence(name, seconds):
    path = os.path.join(out, name)
    run('sox', '-n', '-r', '44100', '-c', '1', '-b', '16', path, 'trim', '0', '%.6f' % seconds)
    return path
parts.append(silence('lead.wav', 0.2))
end = 0.0
for i, (k, b, d) in enumerate(notes):
    if b > end + 1e-9:
        parts.append(silence('rest%d.wav' % i, b - end))
    target = 440.0 * 2 ** ((k - 69) / 12.0)
    cents = 1200 * np.log2(target / f0)
    path = os.path.join(out, 'note%d.wav' % i)
    run('sox', base, '-r', '44100', '-c', '1', '-b', '16', path, 'pitch', '%.2f' % cents, 'rate', '44100',
        'trim', '0', '%.6f' % d, 'fade', 't', '0.01', '%.6f' % d, '0.03')
    parts.append(path)
    end = b + d
run('sox', *parts, os.path.join(out, 'sung.wav'))
for k, b, d in notes:
    print(k, repr(b), repr(d))
