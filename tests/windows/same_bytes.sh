#!/usr/bin/env bash
# The Linux program and tirk.exe (under wine) on the same generated inputs, in every encoding, by
# name and through standard input and output (pipes and redirected files): every byte either
# writes, audio and messages, and every exit status must be the same. The inputs are full of
# 0x0A, 0x0D and 0x1A bytes, which a stream left in text mode would translate or stop at.
#
#   same_bytes.sh LINUX_TIRK WINDOWS_TIRK WORK_FOLDER EMULATOR...
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
work=$3
shift 3
emulator=("$@")

rm -rf "$work"
mkdir -p "$work"
cd "$work"

python3 - <<'PY'
import random, struct
random.seed(16)
frames = 50000  # two blocks in the frame loop, the end-of-input blocks and a short last hop
for name, tag, bits in [("u8", 1, 8), ("s16", 1, 16), ("s24", 1, 24), ("s32", 1, 32),
                        ("f32", 3, 32)]:
    if tag == 3:
        data = b"".join(struct.pack("<f", random.uniform(-1.0, 1.0)) for _ in range(2 * frames))
    else:
        data = random.randbytes(frames * 2 * bits // 8)
    block = 2 * bits // 8
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
              struct.pack("<IHHIIHH", 16, tag, 2, 44100, 44100 * block, block, bits) +
              b"data" + struct.pack("<I", len(data)))
    # The name has letters outside ASCII: names are UTF-8 on Linux, UTF-16 on Windows.
    with open(f"Déjà vu {name}.wav", "wb") as out:
        out.write(header + data)
    assert all(data.count(b) > 100 for b in (b"\n", b"\r", b"\x1a")), name
PY

failures=0
runs=0
mkdir linux windows
# run SYSTEM HOW ENCODING: one way of running the program, in a folder of the system's own so
# that both see the same names; the results are HOW-ENCODING.{wav,messages,status} there.
run() {
  local system=$1 how=$2 e=$3
  local program=("$linux")
  [ "$system" = windows ] && program=("${emulator[@]}" "$windows")
  local in="Déjà vu $e.wav" out="$how-$e"
  local status=0
  (
    cd "$system"
    cp "../$in" .
    case $how in
      named) "${program[@]}" "$in" "$out.wav" 150 12000 >"$out.messages" 2>&1 || status=$? ;;
      default-name)
        "${program[@]}" "$in" >"$out.messages" 2>&1 || status=$?
        mv "$in.tirk.wav" "$out.wav" ;;
      redirected) "${program[@]}" - - <"$in" >"$out.wav" 2>"$out.messages" || status=$? ;;
      piped) cat "$in" | "${program[@]}" - - 2>"$out.messages" | cat >"$out.wav" || status=$? ;;
      name-to-pipe) "${program[@]}" "$in" - 2>"$out.messages" | cat >"$out.wav" || status=$? ;;
    esac
    echo "$status" >"$out.status"
  )
}

for e in u8 s16 s24 s32 f32; do
  for how in named default-name redirected piped name-to-pipe; do
    run linux "$how" "$e"
    run windows "$how" "$e"
    runs=$((runs + 1))
    verdict=same
    differing=()
    for part in wav messages status; do
      cmp -s "linux/$how-$e.$part" "windows/$how-$e.$part" || differing+=("$part")
    done
    [ ${#differing[@]} -eq 0 ] || verdict="differ in ${differing[*]}"
    # An empty or failed run on both sides proves nothing.
    [ "$(cat "linux/$how-$e.status")" = 0 ] || verdict="failed on Linux"
    [ "$(stat -c %s "linux/$how-$e.wav")" -gt 44 ] || verdict="no audio"
    echo "$e $how: $verdict"
    [ "$verdict" = same ] || failures=$((failures + 1))
  done
done
echo "$((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
