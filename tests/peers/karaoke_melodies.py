# Reference melodies for the karaoke "Open Score..." command, written with mido at a given number
# of ticks per quarter note and a tempo of 600000 us per quarter (a quarter lasts 0.6 s).
#   melody.mid: a conductor track with the tempo, a decoy track and the melody as the last track:
#       A4 0.3-0.9 s, A4 again 0.9-1.5 s, C5 1.8 s for 0.0125 s, D5 2.4-3.6 s.
#   single.mid: one track: the tempo, E4 from 0 s without note-off, a controller change at 1.2 s.
#   late.mid: one track: the tempo, C4 0-0.6 s, D4 3.6-4.2 s.
import sys

import mido

folder, tpq = sys.argv[1], int(sys.argv[2])


def ticks(quarters):
    return int(round(quarters * tpq))


def track(events):
    """events: (time in quarters, message) in time order; delta times from them."""
    t = mido.MidiTrack()
    now = 0
    for when, message in events:
        tick = ticks(when)
        t.append(message.copy(time=tick - now))
        now = tick
    return t


tempo = mido.MetaMessage('set_tempo', tempo=600000)
on = lambda key: mido.Message('note_on', note=key, velocity=100)
off = lambda key: mido.Message('note_off', note=key, velocity=0)

melody = mido.MidiFile(type=1, ticks_per_beat=tpq)
melody.tracks.append(track([(0, tempo)]))
melody.tracks.append(track([(0, on(40)), (8, off(40))]))
melody.tracks.append(track([(0.5, on(69)), (1.5, off(69)), (1.5, on(69)), (2.5, off(69)),
                            (3, on(72)), (3 + 1 / 48, off(72)), (4, on(74)), (6, off(74))]))
melody.save(folder + '/melody.mid')

single = mido.MidiFile(type=0, ticks_per_beat=tpq)
single.tracks.append(track([(0, tempo), (0, on(64)), (2, mido.Message('control_change', control=7, value=90))]))
single.save(folder + '/single.mid')

late = mido.MidiFile(type=0, ticks_per_beat=tpq)
late.tracks.append(track([(0, tempo), (0, on(60)), (1, off(60)), (6, on(62)), (7, off(62))]))
late.save(folder + '/late.mid')
