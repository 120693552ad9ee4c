#!/usr/bin/env bash
# Runs one desktop test binary on a private Xvfb (run-under-xvfb.sh) with PLOVIK_SCREENS_DIR set,
# so that its screenshots of the add sheet, the info popover and the preview are drawn by a real
# X platform and saved there.
set -euo pipefail
screens=$1; shift
mkdir -p "$screens"
export PLOVIK_SCREENS_DIR=$screens
exec bash "$(dirname "$0")/run-under-xvfb.sh" "$@"
