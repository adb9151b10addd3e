#!/usr/bin/env bash
# Runs PROGRAM in a real X server (Xvfb) with a private D-Bus session and accessibility bus,
# then runs the checker against it and stops everything again.
#   run_with_bus.sh PROGRAM -- CHECKER ARGS...
# The program's environment comes from the caller (machine directory, dialog script, ...).
# Nothing is started before what it needs is ready: the program only once the X server
# accepts connections and the accessibility registry answers, so a slow, busy machine makes
# the run slower, not wrong. When the checker fails, the program's own output is shown.
set -uo pipefail
program=$1
shift
[ "$1" = "--" ] && shift

work=$(mktemp -d /tmp/tq-bus.XXXXXX)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
number=""
read -r -t 60 number <"$work/displayfd"
if [ -z "$number" ]; then
  echo "the X server did not start within 60 s"
  cat "$work/xvfb.log"
  exit 2
fi

export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
export TQ_BUS_WORK=$work
dbus-run-session -- bash -c '
  work=$TQ_BUS_WORK
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/launcher.log" 2>&1 &
  launcher=$!
  stop() { kill $launcher 2>/dev/null; wait $launcher 2>/dev/null; }
  # Ready when the session bus gives the accessibility bus address and the registry on
  # that bus answers.
  ready=""
  for _ in $(seq 600); do
    address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress 2>/dev/null | tr -d "[:space:]")
    if [ -n "$address" ] && dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry \
         /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
      ready=1
      break
    fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "the accessibility bus did not start within 60 s"
    cat "$work/launcher.log"
    stop
    exit 2
  fi
  "$0" >"$work/program.log" 2>&1 &
  app=$!
  "$@"
  status=$?
  if [ $status -ne 0 ]; then
    if kill -0 $app 2>/dev/null; then
      echo "(the program was still running)"
    else
      wait $app
      echo "(the program had ended with status $?)"
    fi
    echo "--- the program printed:"
    tail -n 60 "$work/program.log"
  fi
  kill $app 2>/dev/null
  wait $app 2>/dev/null
  stop
  exit $status
' "$program" "$@"
exit $?
