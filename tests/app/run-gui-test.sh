#!/usr/bin/env bash
# Runs one desktop test binary the way it must run: on the offscreen platform (unless the caller
# chose one, as the Xvfb test does), in a private D-Bus session so that Qt starts no stray bus,
# with home, settings and runtime folders of its own that are removed afterwards.
set -euo pipefail
binary=$1; shift
home=$(mktemp -d /tmp/plovik-gui-test.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/cache" "$home/data" "$home/state" "$home/runtime"
chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data
export XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/runtime PLOVIK_CONFIG_DIR=$home/config/plovik
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec dbus-run-session -- "$binary" "$@"
