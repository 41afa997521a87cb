#!/usr/bin/env bash
# An X server of the Wine tests' own (Xvfb): the windows that Wine makes and
# destroys by the hundred, one set for each program it starts, then never
# meet the window tests that drive the suite's display.
#   wine-display.sh start FOLDER   starts it; FOLDER/display holds ":N" once
#                                  it takes clients
#   wine-display.sh stop FOLDER    ends the one that start started
set -euo pipefail
folder="$2"
case "$1" in
start)
  mkdir -p "$folder"
  rm -f "$folder/display" "$folder/pid" "$folder/ready"
  mkfifo "$folder/ready"
  # Xvfb writes its display's number to descriptor 3 once it is ready: the
  # read below waits for that (the timeout only bounds a hang).
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
    3>"$folder/ready" </dev/null >/dev/null 2>&1 &
  echo $! >"$folder/pid"
  number=""
  read -r -t 60 number <"$folder/ready" || true
  rm -f "$folder/ready"
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    kill "$(cat "$folder/pid")" 2>/dev/null || true
    exit 1
  fi
  echo ":$number" >"$folder/display"
  echo "the Wine tests' display: :$number"
  ;;
stop)
  if [ -f "$folder/pid" ]; then
    kill "$(cat "$folder/pid")" 2>/dev/null || true
  fi
  rm -f "$folder/display" "$folder/pid"
  ;;
*)
  echo "usage: $0 start|stop FOLDER" >&2
  exit 2
  ;;
esac
