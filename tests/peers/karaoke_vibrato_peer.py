# The peer for vibrato depth and rate: Praat's To Pitch (time step 5 ms, floor 75 Hz, ceiling
# 600 Hz) on a WAVE file, then a least-squares sine (with an offset and a linear drift) fitted to
# the pitch in cents over each time span.
#
#   karaoke_vibrato_peer.py WAV SCRATCH_FOLDER  < spans   (one "t0 t1 rate_guess" per line)
#
# Prints one "depth_cents rate_hz" line per span ("0 0" when Praat finds too little pitch).
import subprocess
import sys

import numpy as np
from scipy.optimize import curve_fit

wav, scratch = sys.argv[1], sys.argv[2]
script = scratch + '/karaoke_pitch.praat'
with open(script, 'w') as f:
    f.write('form Pitch\n  sentence wav\nendform\n'
            'Read from file: wav$\n'
            'To Pitch: 0.005, 75, 600\n'
            'n = Get number of frames\n'
            'for i to n\n'
            '  t = Get time from frame number: i\n'
            '  f = Get value in frame: i, "Hertz"\n'
            '  appendInfoLine: fixed$(t, 5), " ", fixed$(f, 4)\n'
            'endfor\n')
out = subprocess.run(['praat', '--run', script, wav], capture_output=True, text=True, check=True).stdout
rows = [line.split() for line in out.splitlines() if len(line.split()) == 2]
times = np.array([float(r[0]) for r in rows])
hz = np.array([float(r[1]) if r[1] != '--undefined--' else np.nan for r in rows])


def model(t, a, b, depth, rate, phase):
    return a + b * t + depth * np.sin(2 * np.pi * rate * t + phase)


for line in sys.stdin:
    if not line.split():
        continue
    t0, t1, guess = (float(x) for x in line.split())
    keep = (times >= t0) & (times <= t1) & np.isfinite(hz) & (hz > 0)
    if keep.sum() < 20:
        print('0 0')
        continue
    t = times[keep] - t0
    c = 1200 * np.log2(hz[keep] / 440.0)
    best = None
    for phase in np.linspace(0, 2 * np.pi, 8, endpoint=False):
        try:
            p, _ = curve_fit(model, t, c, p0=[c.mean(), 0.0, (c.max() - c.min()) / 2, guess, phase], maxfev=20000)
        except RuntimeError:
            continue
        err = np.sum((model(t, *p) - c) ** 2)
        if best is None or err < best[0]:
            best = (err, p)
    if best is None:
        print('0 0')
    else:
        print('%.4f %.4f' % (abs(best[1][2]), abs(best[1][3])))
