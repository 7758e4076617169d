#!/usr/bin/env bash
# Makes a spoken demo voice at uneven levels and rides it three times with
# tolvo-render: at the default settings (Auto), in Manual with the Target at the
# level Auto learns from this voice (about -35 dB) and Amount 12 dB, and with
# --even, which finds that level itself.
# usage: tools/make-demo.sh PATH/TO/tolvo-render OUTPUT-FOLDER
set -euo pipefail

render=${1:?usage: make-demo.sh PATH/TO/tolvo-render OUTPUT-FOLDER}
out=${2:?usage: make-demo.sh PATH/TO/tolvo-render OUTPUT-FOLDER}

for tool in espeak-ng sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "make-demo: $tool is missing; install it with: sudo apt-get install espeak-ng sox" >&2
        exit 1
    fi
done
[ -x "$render" ] || { echo "make-demo: no tolvo-render at $render" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One sentence per level (dBFS peak): loud, quiet, medium, very quiet.
sentences=(
    "Good evening, and welcome to the late show."
    "Tonight we talk about the quiet art of mixing voices."
    "Some words come out loud, others almost vanish."
    "A level rider keeps them all in the same place."
)
levels=(-6 -20 -12 -28)

sox -n -r 48000 -c 1 "$work/pause.wav" trim 0 0.7
parts=()
for i in "${!sentences[@]}"; do
    espeak-ng -v en -s 150 -w "$work/raw$i.wav" "${sentences[$i]}"
    sox "$work/raw$i.wav" -r 48000 -c 1 -b 24 "$work/part$i.wav" gain -n "${levels[$i]}"
    parts+=("$work/part$i.wav" "$work/pause.wav")
done
sox "${parts[@]}" "$work/speech.wav"

# Low room noise under the whole take, about 60 dB down.
sox "$work/speech.wav" "$work/noise.wav" synth pinknoise gain -n -60
sox -m -v 1 "$work/speech.wav" -v 1 "$work/noise.wav" -b 24 "$out/demo-voice.wav"

echo "== demo voice: $out/demo-voice.wav (sentences at ${levels[*]} dB)"
echo
echo "== default settings (Auto): $out/demo-auto.wav"
"$render" --quiet --log "$out/demo-auto.csv" "$out/demo-voice.wav" "$out/demo-auto.wav"
echo
echo "== Manual, target -35 dB (the learned level above), amount 12 dB: $out/demo-manual.wav"
"$render" --quiet --set levelMode=Manual --set target=-35 --set range=12 --log "$out/demo-manual.csv" \
    "$out/demo-voice.wav" "$out/demo-manual.wav"
echo
echo "== --even, the level learned from the whole file: $out/demo-even.wav"
"$render" --quiet --even --log "$out/demo-even.csv" "$out/demo-voice.wav" "$out/demo-even.wav"
