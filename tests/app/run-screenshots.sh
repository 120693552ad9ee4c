#!/usr/bin/env bash
# Runs one desktop test binary on a virtual X display (Xvfb) with PLOVIK_SCREENS_DIR set, so that
# its screenshots of the add sheet, the info popover and the preview are drawn by a real X
# platform and saved there.
set -euo pipefail
screens=$1; binary=$2; shift 2
mkdir -p "$screens"
export PLOVIK_SCREENS_DIR=$screens QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$(dirname "$0")/run-gui-test.sh" "$binary" "$@"
