#!/bin/sh
# Runs a test program in a session as a screen reader's user has it: a private session bus whose accessibility
# bus says a screen reader is running, and a display of its own, so Qt's accessibility bridge is on. Home and
# runtime folders are temporary; nothing of the machine's session is used.
set -eu
if [ -z "${VORN_READER_SESSION:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "$work/home" "$work/runtime"
  # The accessibility bus keeps its settings in memory, never in a settings file of the home folder.
  VORN_READER_SESSION=$work HOME=$work/home XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=memory \
    dbus-run-session -- "$0" "$@"
  exit $?
fi
work=$VORN_READER_SESSION
if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null; then
  echo "reader_session: the session has no accessibility bus (at-spi2-core missing?)" >&2
  exit 1
fi
# A free display chosen by the server itself, so that sessions running side by side never share one.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "reader_session: the display did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb VORN_READER_ACTIVE=1 "$@"
