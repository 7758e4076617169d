#!/usr/bin/env bash
# Pictures for the README, made with tolvo-render from the demo voice of
# make-demo.sh: the plug-in's window as it looks after the voice, light and
# dark, and a picture of the whole ride.
# usage: tools/make-screenshots.sh PATH/TO/tolvo-render DEMO-FOLDER DOCS-FOLDER
set -euo pipefail

render=${1:?usage: make-screenshots.sh PATH/TO/tolvo-render DEMO-FOLDER DOCS-FOLDER}
demo=${2:?usage: make-screenshots.sh PATH/TO/tolvo-render DEMO-FOLDER DOCS-FOLDER}
docs=${3:?usage: make-screenshots.sh PATH/TO/tolvo-render DEMO-FOLDER DOCS-FOLDER}

[ -f "$demo/demo-voice.wav" ] || bash "$(dirname "$0")/make-demo.sh" "$render" "$demo" >/dev/null
mkdir -p "$docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh HOME: the user's remembered theme, meter mode and window scale stay
# out of the pictures and untouched. TW_PICTURE keeps the meters tidy.
export HOME="$work"
export TW_PICTURE=1

"$render" --quiet --editor-shot "$docs/editor-light.png" "$demo/demo-voice.wav" "$work/out.wav" >/dev/null
"$render" --quiet --dark --editor-shot "$docs/editor-dark.png" "$demo/demo-voice.wav" "$work/out.wav" >/dev/null
"$render" --quiet --picture "$docs/ride-demo.png" --picture-size 1200x450 "$demo/demo-voice.wav" "$work/out.wav" >/dev/null

echo "== $docs/editor-light.png, $docs/editor-dark.png, $docs/ride-demo.png"
