#!/usr/bin/env bash
# The run on each number of threads, the same build on the same file, beside another build on
# one thread (the version before, say) and sox's plain left-minus-right (`oops`) as the peer:
# interleaved rounds of one run of each, each pinned with taskset to the first N of the cores
# given (the default count to all of them, sox to the first); the medians of every run's wall
# time, processor time (user + system) and peak resident memory, and the ratios to one thread.
# Every output is compared with the one-thread run's. Needs sox, taskset, python3 and
# /usr/bin/time.
#
# On a virtual machine two of its cores may share the host's cache at one moment and not at the
# next, and two threads cost more over one when they do not. Where the build has
# core_round_trip, each round is marked with the hand-over time of a cache line between the
# first two cores, before and after it, and the ratios of the runs on two threads are also
# given apart for the rounds where those cores were near (both under 100 ns) and far (both over
# 150 ns).
#
#   bench/threads.sh BUILD_DIR INPUT [CORES] [ROUNDS] [COUNTS] [OTHER_TIRK]
#   e.g. bench/threads.sh build/bench in600.wav 2-9 9 "1 2 3 4 8" /tmp/old/tirk
set -euo pipefail

build=${1:-build/bench}
input=$(realpath "${2:?a WAVE file to run on}")
cores=${3:-0-7}
rounds=${4:-7}
counts=${5:-1 2 4 8}
other=${6:-}
tirk=$(realpath "$build/tirk")
for tool in sox taskset python3 /usr/bin/time "$tirk" ${other:+"$other"}; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
# The cores as a list: "2-5,9" gives 2 3 4 5 9.
list=$(python3 -c "import sys
out=[]
for part in sys.argv[1].split(','):
    a,_,b=part.partition('-'); out+=range(int(a),int(b or a)+1)
print(' '.join(map(str,out)))" "$cores")
first() { echo "$list" | tr ' ' '\n' | head -n "$1" | paste -sd, -; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), cores $cores, $rounds rounds"
results="$work/results"
run() {  # name, cores, command...: its wall time, user and system time, and peak memory
  local name=$1 pin=$2
  shift 2
  python3 -c '
import os, subprocess, sys, time
memory = sys.argv[1] + ".rss"
start = time.perf_counter()
# /usr/bin/time for the peak memory alone: a child of this interpreter counts its pages.
child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memory] + sys.argv[3:],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
with open(sys.argv[1], "a") as out:
    print(sys.argv[2], wall, usage.ru_utime, usage.ru_stime, open(memory).read().split()[-1],
          file=out)
' "$results" "$name" taskset -c "$pin" "$@"
}
round_trip=$(dirname "$tirk")/bench/core_round_trip
pair=$(first 2)
handover() {  # the first two cores' hand-over time in ns, or nothing
  [ -x "$round_trip" ] && [ "${pair#*,}" != "$pair" ] && "$round_trip" "${pair%,*}" "${pair#*,}" ||
    true
}
for round in $(seq "$rounds"); do
  before=$(handover)
  [ -n "$other" ] && run "other,1" "$(first 1)" env TIRK_THREADS=1 "$other" "$input" "$work/other.wav"
  for n in $counts; do
    run "tirk,$n" "$(first "$n")" env TIRK_THREADS="$n" "$tirk" "$input" "$work/$n.wav"
  done
  run "tirk,default" "$cores" env -u TIRK_THREADS "$tirk" "$input" "$work/default.wav"
  run "sox,oops" "$(first 1)" sox "$input" "$work/sox.wav" oops
  for n in $counts default; do
    cmp -s "$work/1.wav" "$work/$n.wav" 2>/dev/null || [ ! -e "$work/1.wav" ] ||
      { echo "$n threads differ from one" >&2; exit 1; }
  done
  after=$(handover)
  [ -n "$before" ] && [ -n "$after" ] && echo "round $round $before $after" >>"$results.cores"
done

python3 - "$results" <<'PY'
import collections, os, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, wall, user, system, rss = line.split()
    runs[name].append((float(wall), float(user) + float(system), int(rss)))
med = {n: [statistics.median(v[i] for v in r) for i in range(3)] for n, r in runs.items()}
one = med.get("tirk,1")
print(f"{'run':<14}{'wall s':>8}{'cpu s':>8}{'MB':>7}{'wall/N=1':>10}{'cpu/N=1':>9}")
for name, (wall, cpu, rss) in med.items():
    ratio = f"{wall / one[0]:>10.3f}{cpu / one[1]:>9.3f}" if one else ""
    print(f"{name:<14}{wall:>8.3f}{cpu:>8.3f}{rss / 1024:>7.1f}{ratio}")
cores = sys.argv[1] + ".cores"
if os.path.exists(cores) and "tirk,1" in runs and "tirk,2" in runs:
    # Round by round: the two-thread run's wall and processor time over the one-thread run's.
    kinds = collections.defaultdict(list)
    for line in open(cores):
        _, number, before, after = line.split()
        r = int(number) - 1
        ns = (float(before), float(after))
        kind = "near" if max(ns) < 100 else "far" if min(ns) > 150 else "between"
        one, two = runs["tirk,1"][r], runs["tirk,2"][r]
        kinds[kind].append((two[0] / one[0], two[1] / one[1]))
        print(f"round {number}: the first two cores {before} and {after} ns apart, "
              f"two threads {two[0] / one[0]:.3f} of one's wall time")
    for kind, ratios in sorted(kinds.items()):
        wall = statistics.median(x[0] for x in ratios)
        cpu = statistics.median(x[1] for x in ratios)
        print(f"two threads, cores {kind} ({len(ratios)} rounds): wall {wall:.3f}, cpu {cpu:.3f} "
              "of one thread's")
if "sox,oops" in med:
    for name in med:
        if name.startswith("tirk"):
            print(f"sox / {name}: {med['sox,oops'][0] / med[name][0]:.2f}x")
PY
