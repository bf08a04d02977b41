#!/usr/bin/python3
"""Singing speed beside Festival: the six melodies of the singing check (bench/sing_check.py) laid end to
end into a score of 60 s, written as a text score and as a Festival singing-mode file; sing_score opens the
singer database and sings the score twice in one process (cold, then warm), and text2wave -mode singing
sings the same melodies. Per round it prints the open time of the singer database, the CPU seconds per
sung second of both passes and Festival's CPU seconds per sung second (its voice loading included, as a
user runs it). Then the medians beside the goals, Festival's fixed start (one 0.2 s note) and its figure on
each of the six melodies alone (as the singing check runs it), and the load average seen. Rounds alternate the two
singers, so a change of load touches both. Exits 1 when a goal is missed: the database open within 0.2 s,
the warm pass at least 20 times faster than real time (CPU per sung second at most 0.05).

usage: sing_speed.py SING_SCORE SINGER_INF FOLDER [--rounds N] [--seconds S] [--no-festival]
  SING_SCORE is build/bench/bench/sing_score; SINGER_INF the demo singer (scripts/make-demo-singer.sh).
"""
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "peers"))
import singing_check  # noqa: E402

GOAL_OPEN_S = 0.2
GOAL_CPU_PER_SUNG_S = 1.0 / 20.0


def score_notes(seconds):
    """The six melodies end to end (each keeps its lead-in rest), repeated, cut after `seconds`."""
    notes = []
    offset = 0.0
    while True:
        for _, bpm, melody in singing_check.MELODIES:
            timed = singing_check.timed_notes(bpm, melody)
            for begin, end, key, lyric in timed:
                if offset + end > seconds:
                    return notes
                notes.append((round(offset + begin, 3), round(offset + end, 3), key, lyric))
            offset += timed[-1][1]


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / float(w.getframerate())


def run_sing_score(sing_score, singer, score, wav):
    result = subprocess.run([sing_score, "--seed", "5", score, singer, wav], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("sing_score failed: %s" % result.stderr.strip())
    opened = re.search(r"open: ([0-9.]+) s \(CPU ([0-9.]+) s\)", result.stdout)
    passes = dict(re.findall(r"(cold|warm): .*?, ([0-9.]+) CPU s per sung s", result.stdout))
    if not opened or len(passes) != 2:
        sys.exit("unexpected sing_score output:\n" + result.stdout)
    return float(opened.group(1)), float(opened.group(2)), float(passes["cold"]), float(passes["warm"])


def run_festival(xml, wav):
    before = children_cpu()
    result = subprocess.run(["text2wave", "-mode", "singing", xml, "-o", wav], capture_output=True, text=True)
    cpu = children_cpu() - before
    if result.returncode != 0 or not os.path.exists(wav):
        sys.exit("text2wave failed: %s" % result.stderr.strip())
    return cpu / wav_seconds(wav)


def tiny_festival(folder):
    """Festival's start: its CPU for one 0.2 s note."""
    xml = os.path.join(folder, "one_note.xml")
    singing_check.write_festival(xml, [(0.0, 0.2, 57, "a")])
    before = children_cpu()
    subprocess.run(["text2wave", "-mode", "singing", xml, "-o", os.path.join(folder, "one_note.wav")],
                   capture_output=True)
    return children_cpu() - before


def main():
    argv = sys.argv[1:]
    options = {"--rounds": 3, "--seconds": 60.0}
    args = []
    i = 0
    while i < len(argv):
        if argv[i] in options:
            options[argv[i]] = type(options[argv[i]])(argv[i + 1])
            i += 2
        elif argv[i] != "--no-festival":
            args.append(argv[i])
            i += 1
        else:
            i += 1
    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    sing_score, singer, folder = args
    with_festival = "--no-festival" not in argv
    if with_festival and not shutil.which("text2wave"):
        print("text2wave is missing (apt-get install festival festvox-kallpc16k)", file=sys.stderr)
        return 2
    os.makedirs(folder, exist_ok=True)
    notes = score_notes(options["--seconds"])
    score = os.path.join(folder, "speed.sco")
    xml = os.path.join(folder, "speed.xml")
    singing_check.write_text(score, notes)
    singing_check.write_festival(xml, notes)
    print("score: %d notes, %.1f s (the six melodies of the singing check end to end)" % (len(notes), notes[-1][1]))
    print("%-6s %9s %9s %11s %11s %11s" % ("round", "open s", "open CPU", "cold CPU/s", "warm CPU/s", "Festival"))
    rows = []
    load = [os.getloadavg()[0]]
    for r in range(options["--rounds"]):
        festival = None
        if with_festival and r % 2 == 1:
            festival = run_festival(xml, os.path.join(folder, "speed_festival.wav"))
        opened, openCpu, cold, warm = run_sing_score(sing_score, singer, score, os.path.join(folder, "speed.wav"))
        if with_festival and r % 2 == 0:
            festival = run_festival(xml, os.path.join(folder, "speed_festival.wav"))
        rows.append((opened, openCpu, cold, warm, festival))
        load.append(os.getloadavg()[0])
        print("%-6d %9.3f %9.3f %11.4f %11.4f %11s" %
              (r + 1, opened, openCpu, cold, warm, "%.3f" % festival if festival is not None else "-"))

    def median(k):
        values = [row[k] for row in rows if row[k] is not None]
        return statistics.median(values) if values else None

    opened, openCpu, cold, warm, festival = (median(k) for k in range(5))
    print("median: open %.3f s (CPU %.3f s; goal %.1f s); CPU per sung second cold %.4f, warm %.4f "
          "(%.1f x real time; goal %.2f, 20 x)" % (opened, openCpu, GOAL_OPEN_S, cold, warm, 1.0 / warm,
                                                   GOAL_CPU_PER_SUNG_S))
    if festival is not None:
        print("Festival singing mode: %.3f CPU s per sung second (%.1f x real time); Lumeros2 warm takes %.3f of it"
              % (festival, 1.0 / festival, warm / festival))
        start = tiny_festival(folder)
        seconds = wav_seconds(os.path.join(folder, "speed_festival.wav"))
        print("  of which its start: %.2f CPU s (one 0.2 s note); beyond it %.4f CPU s per sung second"
              % (start, max(0.0, festival * seconds - start) / seconds))
        alone = []
        for name, bpm, melody in singing_check.MELODIES:
            base = os.path.join(folder, name)
            singing_check.write_festival(base + ".xml", singing_check.timed_notes(bpm, melody))
            alone.append(run_festival(base + ".xml", base + "_festival.wav"))
        print("  on the six melodies alone (%s): %.2f..%.2f CPU s per sung second"
              % (", ".join(n for n, _, _ in singing_check.MELODIES), min(alone), max(alone)))
    print("load average (1 min) during the runs: %.1f..%.1f on %d cores" % (min(load), max(load), os.cpu_count()))
    missed = (opened > GOAL_OPEN_S) + (warm > GOAL_CPU_PER_SUNG_S)
    print("goals missed: %d" % missed)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
