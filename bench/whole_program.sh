#!/usr/bin/env bash
# Times the whole program at every kernel set this processor runs (TIRK_KERNELS) against
# `sox in.wav out.wav oops` as the peer, on generated 44.1 kHz stereo files of 1, 10 and 30
# minutes (16-bit, 24-bit and float) or on the one file given: all the commands in one
# interleaved run, round after round, each round in another order; then the median wall time of
# each, its ratio to the best set's and to sox's, the real-time factor and the peak resident
# memory. The outputs of every set must be the same bytes. Needs sox, python3 and /usr/bin/time.
#
#   bench/whole_program.sh [BUILD_DIR] [MINUTES...]     e.g. bench/whole_program.sh build/bench 1 10
#
# Environment: ROUNDS (default 5, 2 from 30 minutes on); CPU, a core to pin every command to
# with taskset; INPUT, a WAVE file to time instead of the generated ones; LITERAL=1 to time
# tirk_literal too (ten times slower); YARDSTICK, another program run as `YARDSTICK in out`
# beside them (YARDSTICK_WISDOM its FFTW wisdom, passed as FAST_REF_WISDOM).
set -euo pipefail

build=${1:-build/bench}
shift || true
minutes=("$@")
[ ${#minutes[@]} -gt 0 ] || minutes=(1 10 30)
fast=$(realpath "$build/tirk")
for tool in sox python3 /usr/bin/time "$fast"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# The sets this processor runs: the program refuses any other with status 13.
sets=()
for name in portable sse2 avx2 avx512 neon; do
  if TIRK_KERNELS=$name "$fast" >/dev/null 2>&1; then sets+=("$name"); fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=44100
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores${CPU:+, pinned to core $CPU}"
echo "sets: ${sets[*]}"

# One interleaved run of every command on $1 ($2 rounds, $3 seconds of audio, $4 a label).
timeAll() {
  local input=$1 rounds=$2 seconds=$3 label=$4
  local names=() commands=()
  for set in "${sets[@]}"; do
    names+=("tirk/$set")
    commands+=("env TIRK_KERNELS=$set ${pin[*]} $fast $input $work/out-$set.wav")
  done
  if [ "${LITERAL:-}" = 1 ]; then
    names+=(tirk_literal)
    commands+=("${pin[*]} $(realpath "$build/tirk_literal") $input $work/out-literal.wav")
  fi
  if [ -n "${YARDSTICK:-}" ]; then
    names+=(yardstick)
    commands+=("env FAST_REF_WISDOM=${YARDSTICK_WISDOM:-} ${pin[*]} $YARDSTICK $input $work/out-yardstick.wav")
  fi
  names+=(sox)
  commands+=("${pin[*]} sox $input $work/out-sox.wav oops")
  # Every set, and the literal program if timed, must give the best set's bytes.
  local best=${sets[${#sets[@]} - 1]}
  "$fast" "$input" "$work/expected.wav" >/dev/null 2>&1 || true
  for set in "${sets[@]}"; do
    TIRK_KERNELS=$set "$fast" "$input" "$work/out-$set.wav" >/dev/null 2>&1 || true
    cmp -s "$work/expected.wav" "$work/out-$set.wav" || echo "outputs differ at $set for $input" >&2
  done
  if [ "${LITERAL:-}" = 1 ]; then
    "$(realpath "$build/tirk_literal")" "$input" "$work/out-literal.wav" >/dev/null 2>&1 || true
    cmp -s "$work/expected.wav" "$work/out-literal.wav" || echo "outputs differ at the literal program for $input" >&2
  fi
  local rss=()
  for set in "${sets[@]}"; do
    rss+=("$(TIRK_KERNELS=$set /usr/bin/time -f %M "$fast" "$input" "$work/out-$set.wav" 2>&1 >/dev/null | tail -1)")
  done
  python3 - "$rounds" "$seconds" "$label" "${#sets[@]}" "${rss[@]}" -- "${names[@]}" -- "${commands[@]}" <<'EOF'
import statistics, subprocess, sys, time
rounds, seconds, label, count = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
rest = sys.argv[5:]
rss = rest[:count]
rest = rest[count + 1:]
split = rest.index("--")
names, commands = rest[:split], rest[split + 1:]
times = {name: [] for name in names}
order = list(range(len(names)))
for r in range(rounds + 1):  # round 0 only warms the caches
    for i in order:
        start = time.perf_counter()
        subprocess.run(commands[i], shell=True, check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if r > 0:
            times[names[i]].append(time.perf_counter() - start)
    order = order[1:] + order[:1]
median = {name: statistics.median(values) for name, values in times.items()}
best = median[names[count - 1]]
sox = median["sox"]
print(f"{label}: medians of {rounds} rounds")
print(f"  {'command':<14} {'seconds':>8} {'/best set':>10} {'/sox':>7} {'x real':>8} {'peak RSS':>9}")
for i, name in enumerate(names):
    m = median[name]
    memory = f"{int(rss[i]) / 1024:7.1f}MB" if i < count else ""
    print(f"  {name:<14} {m:8.3f} {m / best:10.2f} {m / sox:7.2f} {seconds / m:8.1f} {memory:>9}")
EOF
}

if [ -n "${INPUT:-}" ]; then
  seconds=$(soxi -D "$INPUT" | cut -d. -f1)
  timeAll "$(realpath "$INPUT")" "${ROUNDS:-5}" "$seconds" "$(basename "$INPUT")"
  exit 0
fi
for m in "${minutes[@]}"; do
  rounds=${ROUNDS:-5}
  [ -z "${ROUNDS:-}" ] && [ "$m" -ge 30 ] && rounds=2
  for encoding in s16 s24 f32; do
    case $encoding in
      s16) format=(-b 16) ;;
      s24) format=(-b 24) ;;
      f32) format=(-e floating-point -b 32) ;;
    esac
    input="$work/in-$encoding-$m.wav"
    # Pink noise apart in each channel and a tone in both: something to remove and something
    # to keep.
    # wavpcm: a plain format chunk, not the extensible one sox writes past 16 bits.
    sox -n -r $rate -c 2 "${format[@]}" -t wavpcm "$input" synth $((m * 60)) pinknoise sine 440 vol 0.5
    timeAll "$input" "$rounds" $((m * 60)) "$encoding, $m min"
    rm -f "$input" "$work"/out-*.wav
  done
done
