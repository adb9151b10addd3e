#!/usr/bin/env bash
# Runs PROGRAM in a real X server (Xvfb) with a private D-Bus session and accessibility bus,
# then runs the checker against it and stops everything again.
#   run_with_bus.sh PROGRAM -- CHECKER ARGS...
# The program's environment comes from the caller (machine directory, dialog script, ...).
set -uo pipefail
program=$1
shift
[ "$1" = "--" ] && shift

display=""
for n in $(seq 90 140); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 2; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X${display#:} ] && break; sleep 0.1; done

export DISPLAY=$display
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
exec dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  sleep 1
  "$0" >/dev/null 2>&1 &
  app=$!
  "$@"
  status=$?
  kill $app 2>/dev/null
  wait $app 2>/dev/null
  kill $launcher 2>/dev/null
  exit $status
' "$program" "$@"
