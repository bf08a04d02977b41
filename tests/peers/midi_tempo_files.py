# MIDI files with tempo changes, written with mido, and mido's own reading of them.
#   midi_tempo_files.py case NAME PATH       one named case (see CASES)
#   midi_tempo_files.py random SEED COUNT DIR [one-tempo]
#                                            COUNT random melodies DIR/random-<n>.mid (with one tempo
#                                            at tick 0 only when asked)
# For every file it prints "file PATH", then, as mido reads the file back:
#   "note KEY BEGIN DURATION VELOCITY LYRIC" per note of the note track (the last track; the only one
#       of a format-0 file), in the order of the note-ons: note-on and note-off (or note-on with
#       velocity 0) of one key paired first in, first out;
#   "record KEY BEGIN DURATION LYRIC" per system-exclusive note record (F0 43 .. 1n) of track 0: its
#       tick plus its start offset, and its length in ticks;
# times in seconds through the tempo map of all tracks (set_tempo events in tick order, the last one
# read at a tick holding from it on, 500000 us a quarter before the first), each tempo segment's
# ticks converted by mido.tick2second. A file mido refuses prints "refused MESSAGE".
import random
import sys

import mido

DEFAULT_TEMPO = 500000


def write(path, kind, tpq, tracks):
    """tracks: lists of (tick, message) in the order they are written; ticks never decrease."""
    midi = mido.MidiFile(type=kind, ticks_per_beat=tpq)
    for events in tracks:
        track = mido.MidiTrack()
        now = 0
        for tick, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
        midi.tracks.append(track)
    midi.save(path)


def tempo(tick, value):
    return (tick, mido.MetaMessage('set_tempo', tempo=value))


def note(key, velocity, on, off, lyric, velocity_zero_off=False):
    """The lyric and note-on at on, the note-off at off, each as (tick, order, message); at one tick
    note-ons come before note-offs (order 1 and 2), lyrics before both."""
    end = (mido.Message('note_on', note=key, velocity=0) if velocity_zero_off else
           mido.Message('note_off', note=key, velocity=64))
    return [(on, 0, mido.MetaMessage('lyrics', text=lyric)),
            (on, 1, mido.Message('note_on', note=key, velocity=velocity)), (off, 2, end)]


def record(key, on, off, offset, lyric):
    """A note record written offset ticks before its note begins."""
    length = off - on
    data = [0x43, 0x50, 0x7F, 0x10, offset & 0x7F, offset >> 7, key, 100, length & 0x7F, length >> 7,
            0, 0, 64, 64, 0, 64, 64, 0, 0, 0, 0, 0, 0, 0, len(lyric)] + [ord(c) for c in lyric]
    return (on - offset, 3, mido.Message('sysex', data=data))


def ordered(events):
    return [(tick, message) for tick, _, message in sorted(events, key=lambda e: (e[0], e[1]))]


def melody_file(path, kind, tpq, notes, tempi, note_track_tempi=(), offsets=None):
    """notes: (key, velocity, on, off, lyric[, velocity-zero off]); tempi: (tick, tempo) of track 0;
    note_track_tempi: tempo events of the note track. Track 0 also holds a note record per note."""
    conductor = [(t, -1, m) for t, m in (tempo(t, v) for t, v in tempi)]
    melody = [(t, -1, m) for t, m in (tempo(t, v) for t, v in note_track_tempi)]
    for i, n in enumerate(notes):
        melody += note(*n)
        offset = offsets[i] if offsets else 0
        conductor.append(record(n[0], n[2], n[3], offset, n[4]))
    if kind == 0:
        write(path, 0, tpq, [ordered(conductor + melody)])
    else:
        write(path, 1, tpq, [ordered(conductor), ordered(melody)])


CASES = {
    # 120 bpm, then 60 bpm from the second quarter on.
    'two-tempos-in-track-0': lambda path: melody_file(
        path, 1, 480, [(60, 100, 0, 480, 'a'), (62, 90, 480, 1200, 'e'), (64, 80, 1200, 1920, 'i')],
        [(0, 500000), (960, 1000000)], offsets=[0, 100, 480]),
    # The note track itself doubles the speed in the middle of its second note.
    'tempo-in-the-note-track': lambda path: melody_file(
        path, 1, 480, [(67, 100, 0, 480, 'o'), (69, 100, 480, 1440, 'u'), (71, 70, 1440, 1920, 'a')],
        [(0, 600000)], note_track_tempi=[(720, 300000)]),
    'format-0-with-a-change': lambda path: melody_file(
        path, 0, 96, [(55, 64, 10, 100, 'ka'), (57, 64, 100, 300, 'ki', True), (59, 64, 320, 400, 'ku')],
        [(0, 500000), (200, 750000), (350, 400000)], offsets=[5, 0, 20]),
    # 7 ticks a quarter, changes at odd ticks.
    'seven-ticks-a-quarter': lambda path: melody_file(
        path, 1, 7, [(48, 100, 1, 8, 'na'), (50, 100, 8, 23, 'ne'), (52, 100, 25, 40, 'ni')],
        [(0, 437501), (5, 812345), (12, 250001)], offsets=[1, 3, 2]),
    # A key sung twice legato: at tick 480 the second note-on is written before the first note-off.
    'same-tick-off-and-on': lambda path: melody_file(
        path, 1, 480, [(60, 100, 0, 480, 'la'), (60, 90, 480, 960, 'la', True), (62, 80, 960, 1440, 'li'),
                       (62, 80, 1440, 1700, 'lo')], [(0, 500000)]),
}


def status_byte_as_velocity(path):
    """A note-on whose velocity byte is 0x84: a status byte inside the message."""
    CASES['two-tempos-in-track-0'](path)
    data = bytearray(open(path, 'rb').read())
    at = data.index(bytes([0x90, 60, 100]))
    data[at + 2] = 0x84
    open(path, 'wb').write(bytes(data))


CASES['status-byte-as-velocity'] = status_byte_as_velocity


def random_file(path, rng, one_tempo):
    tpq = rng.choice([7, 24, 96, 120, 384, 480, 960])
    kind = rng.choice([0, 1])
    notes = []
    tick = rng.randrange(0, 2 * tpq)
    key = rng.randrange(48, 80)
    previous_off = 0
    for i in range(rng.randrange(8, 40)):
        if rng.random() < 0.3:
            same = True  # the key again: legato or after a rest, never overlapping itself
        else:
            same = False
            key = rng.choice([k for k in range(48, 80) if k != key])
        length = rng.randrange(1, 4 * tpq + 1)
        on = tick
        if not same and notes and rng.random() < 0.2:
            # Overlaps the last note only, never one of its own key.
            ended = max([n[3] for n in notes[:-1]] + [0])
            on = max(notes[-1][2] + 1, ended, previous_off - rng.randrange(0, tpq // 2 + 1))
        off = max(on + length, previous_off + 1)  # notes end in the order they begin
        notes.append((key, rng.randrange(1, 128), on, off, 'l%d' % i, rng.random() < 0.5))
        previous_off = off
        tick = off if rng.random() < 0.6 else off + rng.randrange(1, 2 * tpq)
    end = previous_off
    tempi = [(0, rng.randrange(250000, 1500000))] if one_tempo or rng.random() < 0.8 else []
    for _ in range(0 if one_tempo else rng.randrange(0, 6)):
        tempi.append((rng.randrange(0, end + 1), rng.randrange(250000, 1500000)))
    tempi.sort(key=lambda t: t[0])
    moved = [t for t in tempi if kind == 1 and rng.random() < 0.3]
    offsets = [rng.randrange(0, min(n[2], 300) + 1) for n in notes]
    melody_file(path, kind, tpq, notes, [t for t in tempi if t not in moved], moved, offsets)


def tempo_map(midi):
    changes = []
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == 'set_tempo':
                changes.append((tick, message.tempo))
    changes.sort(key=lambda c: c[0])  # stable: track order, then file order
    segments = [(0, DEFAULT_TEMPO)]
    for tick, value in changes:
        if segments[-1][0] == tick:
            segments[-1] = (tick, value)
        else:
            segments.append((tick, value))
    return segments


def seconds(segments, tpq, tick):
    total = 0.0
    for i, (start, value) in enumerate(segments):
        end = segments[i + 1][0] if i + 1 < len(segments) else None
        if end is not None and tick > end:
            total += mido.tick2second(end - start, tpq, value)
        else:
            return total + mido.tick2second(tick - start, tpq, value)
    return total


def describe(path):
    print('file', path)
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # mido refuses the file
        print('refused', str(error).replace('\n', ' '))
        return
    tpq = midi.ticks_per_beat
    segments = tempo_map(midi)
    t = lambda tick: seconds(segments, tpq, tick)
    sounding = {}
    notes = []
    lyric = ''
    tick = 0
    for message in midi.tracks[-1]:
        tick += message.time
        if message.type == 'lyrics':
            lyric = message.text
        elif message.type == 'note_on' and message.velocity > 0:
            notes.append([message.note, tick, None, message.velocity, lyric])
            sounding.setdefault(message.note, []).append(notes[-1])
        elif message.type in ('note_on', 'note_off') and sounding.get(message.note):
            sounding[message.note].pop(0)[2] = tick
    for key, on, off, velocity, text in notes:
        print('note', key, repr(t(on)), repr(t(off) - t(on)), velocity, text)
    tick = 0
    for message in midi.tracks[0]:
        tick += message.time
        if message.type == 'sysex' and message.data[0] == 0x43 and message.data[3] >> 4 == 1:
            d = message.data
            begin = tick + d[4] + 128 * d[5]
            end = begin + d[8] + 128 * d[9]
            print('record', d[6], repr(t(begin)), repr(t(end) - t(begin)), bytes(d[25:25 + d[24]]).decode())


if sys.argv[1] == 'case':
    CASES[sys.argv[2]](sys.argv[3])
    describe(sys.argv[3])
else:
    rng = random.Random(int(sys.argv[2]))
    for n in range(int(sys.argv[3])):
        path = '%s/random-%d.mid' % (sys.argv[4], n)
        random_file(path, rng, sys.argv[5:] == ['one-tempo'])
        describe(path)
