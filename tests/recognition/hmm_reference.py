"""Reference of the HMM trainer's Viterbi pass, segmentation counts, re-estimation and training loop,
and of the frame-synchronous aligner's step, search window and delayed decision.

Reads one JSON task on standard input and prints numbers, one per line:
  task "train": the number of passes, each pass's total, then the best path of every file of the
                first pass (-1 for each frame of a file whose last state is not reached), then every
                unit's transitions (row-major) and the output rows of the used streams.
  task "align": per frame the best composite state, the decided position and the decided state.
"""
import json
import math
import sys

import numpy as np

LOG_ZERO = -1e300


def log_of(v):
    return math.log(v) if v > 0 else LOG_ZERO


def trainer_viterbi(task, units, seq, obs, constraint):
    sizes = task["sizes"]
    unit_of, state_of, self_t, fwd_t, first = [], [], [], [], []
    for p, u in enumerate(seq):
        trans = np.array(units[u]["trans"])
        n = trans.shape[0]
        first.append(len(unit_of))
        for i in range(n):
            unit_of.append(u)
            state_of.append(i)
            self_t.append(log_of(trans[i, i]))
            if i < n - 1:
                fwd = trans[i, i + 1]
            elif p < len(seq) - 1:
                fwd = 1.0 - trans[i, i]
            else:
                fwd = 0.0
            fwd_t.append(log_of(fwd))
    N = len(unit_of)
    T = len(obs)
    if T == 0 or N == 0:
        return LOG_ZERO, None

    def emission(j, o):
        s = 0.0
        for m in range(5):
            if sizes[m] > 0:
                s += log_of(units[unit_of[j]]["out"][m][state_of[j]][o[m]])
        return s

    forced = [-1] * T
    if constraint is not None:
        def force(frame, state):
            if 0 <= frame < T:
                forced[frame] = state if forced[frame] in (-1, state) else -2
        start = 0
        prev_frames, prev_states = 0, 0
        for r, n in enumerate(constraint):
            if r >= len(seq) or start >= T:
                break
            begin = first[r]
            end = first[r + 1] if r + 1 < len(seq) else N
            states = end - begin
            if r > 0 and prev_frames >= prev_states:
                force(start, begin)
            if n >= states and n > 0:
                force(start + n - 1, end - 1)
            prev_frames, prev_states = n, states
            start += n

    score = [LOG_ZERO] * N
    score[0] = emission(0, obs[0])
    back = [[0] * N for _ in range(T)]
    for t in range(1, T):
        new = [LOG_ZERO] * N
        for j in range(min(t + 1, N)):
            best, frm = LOG_ZERO, -1
            if j >= 1 and score[j - 1] > LOG_ZERO and fwd_t[j - 1] > LOG_ZERO:
                best, frm = score[j - 1] + fwd_t[j - 1], j - 1
            if score[j] > LOG_ZERO and self_t[j] > LOG_ZERO and (frm < 0 or score[j] + self_t[j] > best):
                best, frm = score[j] + self_t[j], j
            if frm >= 0:
                new[j] = best + emission(j, obs[t])
                back[t][j] = frm
        if forced[t] != -1:
            new = [v if j == forced[t] else LOG_ZERO for j, v in enumerate(new)]
        score = new
    total = score[N - 1]
    if not total > LOG_ZERO:
        return LOG_ZERO, None
    path = [0] * T
    path[T - 1] = N - 1
    for t in range(T - 1, 0, -1):
        path[t - 1] = back[t][path[t]]
    return total, path


def train(task):
    sizes = task["sizes"]
    units = task["units"]
    for u in units:
        u["trans"] = np.array(u["trans"], dtype=float)
        u["out"] = [np.array(u["out"][m], dtype=float) if sizes[m] > 0 else None for m in range(5)]
    out = []
    first_paths = []
    totals = []
    previous = LOG_ZERO
    passes = 0
    while True:
        passes += 1
        counts = [np.zeros_like(u["trans"]) for u in units]
        outs = [[np.zeros_like(u["out"][m]) if sizes[m] > 0 else None for m in range(5)] for u in units]
        occ = [np.zeros(u["trans"].shape[0], dtype=int) for u in units]
        total = 0.0
        for f in task["files"]:
            t_total, path = trainer_viterbi(task, units, f["seq"], f["obs"], f.get("constraint"))
            if passes == 1:
                first_paths.append(path if path is not None else [-1] * len(f["obs"]))
            if path is None:
                continue
            total += t_total
            T = len(path)
            p, i = 0, 0
            for t in range(T):
                if p >= len(f["seq"]):
                    break
                u = f["seq"][p]
                n = units[u]["trans"].shape[0]
                change = t < T - 1 and path[t] != path[t + 1]
                if change and i + 1 < n:
                    counts[u][i, i + 1] += 1
                elif not change:
                    counts[u][i, i] += 1
                for m in range(5):
                    if sizes[m] > 0:
                        outs[u][m][i, f["obs"][t][m]] += 1
                occ[u][i] += 1
                if change:
                    i += 1
                    if i >= n:
                        p, i = p + 1, 0
        totals.append(total)
        if task.get("single"):
            break
        for u, unit in enumerate(units):
            n = unit["trans"].shape[0]
            for j in range(n):
                c = occ[u][j]
                for k in range(j, min(j + 1, n - 1) + 1):
                    v = counts[u][j, k] / c if c != 0 else 0.0
                    if v == 0.0:
                        v = 0.001
                    elif v == 1.0:
                        v = 0.999
                    unit["trans"][j, k] = v
                for m in range(5):
                    S = sizes[m]
                    if S > 0:
                        unit["out"][m][j, :] = (outs[u][m][j, :] + 1.0 / S) / (c + 1.0)
        if not (total - previous > 0.001):
            break
        previous = total
    out.append(passes)
    out.extend(totals)
    for path in first_paths:
        out.extend(path)
    for unit in units:
        out.extend(unit["trans"].flatten())
        for m in range(5):
            if sizes[m] > 0:
                out.extend(unit["out"][m].flatten())
    return out


def penalty(x):
    if x <= 0.3:
        return 0.0
    if x >= 0.7:
        return -10000.0
    return max(0.5 * math.log10(2.5 * (0.7 - x)), -10000.0)


def align(task):
    sizes = task["sizes"]
    units = task["units"]
    sil, asp = task["silence"], task["aspiration"]
    D = task["D"]
    begin_on, duration_on = task["begin"], task["duration"]
    period = task["period"]
    pos_unit, pos_time = [], []
    for code, start in zip(task["reference"], task["starts"]):
        if code in (sil, asp):
            continue
        pos_unit += [sil, asp, code]
        pos_time += [0.0, 0.0, start]
    pos_unit += [sil, asp]
    pos_time += [0.0, 0.0]
    P = len(pos_unit)
    n_states = [len(units[u]["trans"]) for u in pos_unit]
    first = list(np.cumsum([0] + n_states[:-1]))
    N = sum(n_states)
    state_pos, state_off = [], []
    for p in range(P):
        for i in range(n_states[p]):
            state_pos.append(p)
            state_off.append(i)
    A = np.zeros((N, N))
    for p in range(P):
        tr = units[pos_unit[p]]["trans"]
        for i in range(n_states[p]):
            A[first[p] + i, first[p] + i] = tr[i][i]
            if i + 1 < n_states[p]:
                A[first[p] + i, first[p] + i + 1] = tr[i][i + 1]

    def last(p):
        return first[p] + n_states[p] - 1

    def leaving(p):
        tr = units[pos_unit[p]]["trans"]
        return 1.0 - tr[n_states[p] - 1][n_states[p] - 1]

    for pause in range(0, P, 3):
        S_, A_ = pause, pause + 1
        U = pause - 1 if pause > 0 else None
        V = pause + 2 if pause + 2 < P else None
        if U is not None:
            e = leaving(U)
            A[last(U), first[S_]] = e / 3 if V is not None else e / 2
            A[last(U), first[A_]] = e / 3 if V is not None else e / 2
            if V is not None:
                A[last(U), first[V]] = e / 3
        e = leaving(S_)
        A[last(S_), first[A_]] = e / 2 if V is not None else e
        if V is not None:
            A[last(S_), first[V]] = e / 2
        e = leaving(A_)
        A[last(A_), first[S_]] = e / 2 if V is not None else e
        if V is not None:
            A[last(A_), first[V]] = e / 2
    lo, hi = [0] * N, [0] * N
    for j in range(N):
        ks = [k for k in range(N) if A[k, j] > 0]
        below = [k for k in ks if k < j]
        above = [k for k in ks if k > j]
        lo[j] = min(below) if below else j
        hi[j] = max(above) if above else j
    logA = np.where(A > 0, np.log(np.where(A > 0, A, 1.0)), LOG_ZERO)

    def emission(j, o):
        s = 0.0
        u = pos_unit[state_pos[j]]
        for m in range(5):
            if sizes[m] > 0 and 0 <= o[m] < sizes[m]:
                s += log_of(units[u]["out"][m][state_off[j]][o[m]])
        return s

    def next_unit(p):
        if p < 0 or p >= P:
            return -1
        if p + 3 < P:
            return p + 3
        return -1

    obs = task["obs"]
    out = []
    score = [LOG_ZERO] * N
    score[0] = emission(0, obs[0])
    ring = [[0] * N for _ in range(D)]
    head = 0
    best_pos = best_state = dec_pos = dec_state = 0
    best_comp = 0
    out += [best_comp, dec_pos, dec_state]
    for f in range(1, len(obs)):
        count = f + 1
        head = (head + 1) % D
        t = count * period
        new = [LOG_ZERO] * N
        for j in range(N):
            q, n = state_pos[j], state_off[j]
            unit = q % 3 == 2
            best, frm = LOG_ZERO, -1
            for k in range(lo[j], hi[j] + 1):
                if not (score[k] > LOG_ZERO and logA[k, j] > LOG_ZERO):
                    continue
                v = score[k] + logA[k, j]
                if begin_on and unit and n == 0 and k != j:
                    v += penalty(abs(t - pos_time[q]))
                if duration_on and unit:
                    r = next_unit(q)
                    if r >= 0 and (k == j or (k == j - 1 and n > 0)):
                        v += penalty(t - pos_time[r])
                if frm < 0 or v > best:
                    best, frm = v, k
            if frm >= 0:
                new[j] = best + emission(j, obs[f])
                ring[head][j] = frm
        score = new
        b = best_pos
        if b % 3 == 2:
            wlo, whi = b - 3, b + 6
        elif b % 3 == 0:
            wlo, whi = b - 4, b + 8
        else:
            wlo, whi = b - 5, b + 7
        wlo = min(max(wlo, 0), P - 1)
        whi = min(max(whi, 0), P - 1)
        if begin_on:
            p = next((q for q in range(wlo, P) if q % 3 == 2 and pos_time[q] > t - 1.0), -1)
            jump = max(p - 3, 0) if p >= 0 else 0
            if whi < jump:
                wlo = jump
                whi = P - 1
                for q in range(jump, P):
                    if q % 3 == 2 and pos_time[q] > t + 1.0:
                        whi = max(q - 1, wlo)
                        break
        s0 = first[wlo]
        s1 = first[whi + 1] if whi + 1 < P else N
        best_comp, best_score = -1, LOG_ZERO
        for j in range(s0, s1):
            if score[j] > best_score:
                best_comp, best_score = j, score[j]
        if best_comp >= 0:
            best_pos, best_state = state_pos[best_comp], state_off[best_comp]
            if D > 1 and count >= D:
                s, row = best_comp, head
                for _ in range(D):
                    s = ring[row][s]
                    row = (row - 1) % D
                dec_pos, dec_state = state_pos[s], state_off[s]
            else:
                dec_pos, dec_state = best_pos, best_state
        out += [best_comp, dec_pos, dec_state]
    return out


def main():
    task = json.loads(sys.stdin.read())
    values = train(task) if task["task"] == "train" else align(task)
    print("\n".join(repr(float(v)) for v in values))


if __name__ == "__main__":
    main()
