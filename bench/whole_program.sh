#!/usr/bin/env bash
# Times tirk against its literal twin on generated 44.1 kHz stereo files of 1, 10 and 30
# minutes (16-bit, 24-bit and float): median wall time, real-time factor, frames per second,
# the ratio between the two programs and the peak resident memory of each. Needs sox,
# hyperfine, python3 and /usr/bin/time.
#
#   bench/whole_program.sh [BUILD_DIR] [MINUTES...]     e.g. bench/whole_program.sh build/bench 1 10
set -euo pipefail

build=${1:-build/bench}
shift || true
minutes=("$@")
[ ${#minutes[@]} -gt 0 ] || minutes=(1 10 30)
fast=$(realpath "$build/tirk")
plain=$(realpath "$build/tirk_literal")
for tool in sox hyperfine python3 /usr/bin/time "$fast" "$plain"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=44100

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores"
printf '%-9s %6s %10s %10s %8s %8s %12s %7s %9s %9s\n' encoding min tirk_s literal_s rtf_fast \
  rtf_lit frames/s_fast ratio rss_fast rss_lit

for m in "${minutes[@]}"; do
  runs=5
  [ "$m" -ge 30 ] && runs=2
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
    hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/times.json" \
      "$fast $input $work/out-fast.wav" "$plain $input $work/out-plain.wav" >/dev/null
    cmp -s "$work/out-fast.wav" "$work/out-plain.wav" || echo "outputs differ for $input" >&2
    rssFast=$(/usr/bin/time -f %M "$fast" "$input" "$work/out-fast.wav" 2>&1 >/dev/null | tail -1)
    rssPlain=$(/usr/bin/time -f %M "$plain" "$input" "$work/out-plain.wav" 2>&1 >/dev/null | tail -1)
    python3 - "$work/times.json" "$encoding" "$m" "$rate" "$rssFast" "$rssPlain" <<'EOF'
import json, sys
times, encoding, minutes, rate, rss_fast, rss_plain = sys.argv[1:]
results = json.load(open(times))["results"]
fast, plain = (r["median"] for r in results)
seconds = int(minutes) * 60
frames = seconds * int(rate)
print(f"{encoding:<9} {minutes:>6} {fast:10.3f} {plain:10.3f} {seconds / fast:8.1f} "
      f"{seconds / plain:8.1f} {frames / fast:12.0f} {plain / fast:7.2f} "
      f"{int(rss_fast) / 1024:7.1f}MB {int(rss_plain) / 1024:7.1f}MB")
EOF
    rm -f "$input" "$work/out-fast.wav" "$work/out-plain.wav"
  done
done
