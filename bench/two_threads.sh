#!/usr/bin/env bash
# One thread against two, the same build on the same file, with sox's plain left-minus-right
# (`oops`) as the peer: rounds of one hyperfine run of the commands each, all pinned to the same
# two cores; the medians of every round's wall and processor times, the ratios, and the peak
# resident memory of each tirk run. A fourth command runs two one-thread runs side by side, one
# on each core: what the machine itself adds when both cores are busy, whatever runs on them.
# Needs hyperfine, sox, taskset, python3 and /usr/bin/time.
#
#   bench/two_threads.sh [BUILD_DIR] [INPUT] [CORES] [ROUNDS]
#   e.g. bench/two_threads.sh build/bench in600.wav 12,13 5
set -euo pipefail

build=${1:-build/bench}
input=$(realpath "${2:?a WAVE file to run on}")
cores=${3:-0,1}
rounds=${4:-5}
first=${cores%%,*}
second=${cores##*,}
tirk=$(realpath "$build/tirk")
for tool in hyperfine sox taskset python3 /usr/bin/time "$tirk"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin="taskset -c $cores"
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), cores $cores, $rounds rounds"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs 3 --style none --export-json "$work/round-$round.json" \
    "$pin env TIRK_THREADS=1 $tirk $input $work/one.wav" \
    "$pin $tirk $input $work/two.wav" \
    "$pin sox $input $work/sox.wav oops" \
    "bash -c 'export TIRK_THREADS=1; taskset -c $first $tirk $input $work/a.wav &
      taskset -c $second $tirk $input $work/b.wav; wait'" >/dev/null
  cmp -s "$work/one.wav" "$work/two.wav" || { echo "one and two threads differ" >&2; exit 1; }
done
rssOne=$(TIRK_THREADS=1 /usr/bin/time -f %M $pin "$tirk" "$input" "$work/one.wav" 2>&1 >/dev/null |
  tail -1)
rssTwo=$(/usr/bin/time -f %M $pin "$tirk" "$input" "$work/two.wav" 2>&1 >/dev/null | tail -1)

python3 - "$work" "$rounds" "$rssOne" "$rssTwo" <<'EOF'
import json, statistics, sys
work, rounds, rss_one, rss_two = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
names = ["one thread", "two threads", "sox oops", "side by side"]
wall = {n: [] for n in names}
cpu = {n: [] for n in names}
for r in range(1, rounds + 1):
    for name, result in zip(names, json.load(open(f"{work}/round-{r}.json"))["results"]):
        wall[name] += result["times"]
        # Two runs in the last: each one's share.
        share = 2 if name == "side by side" else 1
        cpu[name].append((result["user"] + result["system"]) / share)
med = {n: statistics.median(wall[n]) for n in names}
cmed = {n: statistics.median(cpu[n]) for n in names}
for n in names:
    print(f"{n:<12} wall {med[n]:.3f} s (min {min(wall[n]):.3f}, max {max(wall[n]):.3f})"
          f"  cpu {cmed[n]:.3f} s")
print(f"two / one threads: wall {med['two threads'] / med['one thread']:.3f}x,"
      f" cpu {cmed['two threads'] / cmed['one thread']:.3f}x")
print(f"two one-thread runs side by side, each: cpu {cmed['side by side'] / cmed['one thread']:.3f}x"
      f" (the machine's cost of two busy cores)")
print(f"two threads / sox: wall {med['two threads'] / med['sox oops']:.3f}x")
print(f"peak memory: one thread {rss_one / 1024:.1f} MB, two threads {rss_two / 1024:.1f} MB")
EOF
