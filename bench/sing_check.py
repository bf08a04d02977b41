#!/usr/bin/env python3
"""The singing check, whole (tests/singing/SingingCheckTest.cpp runs its short form): six melodies on the
demo singer's syllables at 60 to 160 bpm (legato runs, staccato with rests, a held 2 s note, octave leaps,
notes a third outside the demo's range, quick vowels before nasals and liquids), written as text scores and
as MIDI scores of note records by tests/peers/singing_check.py, sung by bench's sing_score with the singer
database in both forms, and measured with Praat and numpy; beside them Festival's singing mode
(text2wave -mode singing, when installed) on the same melodies. Prints one line per melody and form and the
loudness levels, and exits 1 when a goal is missed:

  in every melody at least 97 % of mid-note frames within 50 cents, no sample at the synthesiser's limit,
  no burst above 8 kHz at a junction, onsets within 30 ms (median) and 80 ms (worst), and every step of
  note loudness singing louder.

usage: sing_check.py SING_SCORE SINGER_INF FOLDER [--short] [--no-festival]
  SING_SCORE is build/bench/bench/sing_score; SINGER_INF the demo singer (scripts/make-demo-singer.sh).
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers"))
import singing_check  # noqa: E402

GOALS = {"in_tune_pct": 97.0, "onset_median_ms": 30.0, "onset_worst_ms": 80.0}
COLUMNS = "%-12s %-9s %7s %7s %7s %7s %7s %8s %8s"


def sing(sing_score, singer, score, wav):
    result = subprocess.run([sing_score, "--seed", "5", score, singer, wav], capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(wav):
        print("sing_score failed on %s: %s" % (score, result.stderr.strip()), file=sys.stderr)
        return False
    return True


def festival(xml, wav):
    result = subprocess.run(["text2wave", "-mode", "singing", xml, "-o", wav], capture_output=True, text=True)
    return result.returncode == 0 and os.path.exists(wav)


def row(melody, form, f):
    print(COLUMNS % (melody, form, "%.1f" % f["in_tune_pct"], "%.1f" % f["worst_note_pct"], "%.1f" % f["peak_dbfs"],
                     f["clipped"], f["bursts"], "%.0f" % f["onset_median_ms"], "%.0f" % f["onset_worst_ms"]))


def missed(f):
    return (f["in_tune_pct"] < GOALS["in_tune_pct"] or f["clipped"] > 0 or f["bursts"] > 0 or
            f["onset_median_ms"] > GOALS["onset_median_ms"] or f["onset_worst_ms"] > GOALS["onset_worst_ms"])


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    sing_score, singer, folder = args
    short = "--short" in sys.argv
    with_festival = "--no-festival" not in sys.argv and shutil.which("text2wave")
    os.makedirs(folder, exist_ok=True)
    melodies = singing_check.SHORT if short else singing_check.MELODIES
    singing_check.write(folder, short)
    failures = 0
    print(COLUMNS % ("melody", "form", "inTune%", "worst%", "peakdB", "clipped", "bursts", "onsetMed", "onsetMax"))
    for name, bpm, _ in melodies:
        base = os.path.join(folder, name)
        for form in ("sco", "mid"):
            wav = "%s_%s.wav" % (base, form)
            if not sing(sing_score, singer, "%s.%s" % (base, form), wav):
                failures += 1
                continue
            f = singing_check.measure(wav, base + ".notes")
            row("%s" % name, "%s %d" % ("text" if form == "sco" else "MIDI", bpm), f)
            failures += missed(f)
        if with_festival:
            wav = base + "_festival.wav"
            if festival(base + ".xml", wav):
                row(name, "Festival", singing_check.measure(wav, base + ".notes"))
    # Loudness: each louder step sings louder, in both forms.
    first = os.path.join(folder, melodies[0][0])
    for form, variants in (("mid", ["_loud%d.mid" % v for v in singing_check.LOUDNESS_MIDI]),
                           ("sco", ["_loud%03d.sco" % int(v * 100) for v in singing_check.LOUDNESS_TEXT])):
        levels = []
        for variant in variants:
            wav = first + variant + ".wav"
            if sing(sing_score, singer, first + variant, wav):
                levels.append(singing_check.measure(wav, first + ".notes")["vowel_dbfs"])
        labels = singing_check.LOUDNESS_MIDI if form == "mid" else singing_check.LOUDNESS_TEXT
        print("loudness %s: %s" % ("MIDI" if form == "mid" else "text",
                                   ", ".join("%s %.1f dBFS" % (l, v) for l, v in zip(labels, levels))))
        if len(levels) != len(variants) or any(b - a < 3.0 for a, b in zip(levels, levels[1:])):
            failures += 1
    print("goals missed: %d" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
