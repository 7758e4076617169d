#!/usr/bin/env bash
# Runs a command on a private virtual display with a window manager.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 2560x1600x24" bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 0.5; "$@"; status=$?; kill $wm 2>/dev/null || true; exit $status' bash "$@"
