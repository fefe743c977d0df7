#!/bin/sh
# A session bus of its own with its own gnome-keyring, for tests that lock the collection: the
# keyring that scripts/test shares between all tests must stay unlocked for the tests beside.
# No display reaches it, so an unlock prompt fails at once instead of waiting for a user.
#   private-keyring.sh run DIR PROGRAM ARGS...  runs PROGRAM inside; DIR holds the keyring's files
#   private-keyring.sh lock                      (from PROGRAM) locks the default collection
#   private-keyring.sh restart                   (from PROGRAM) restarts the daemon, unlocked again
set -eu
password=private-keyring-password

wait_for_service() {
  for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
      grep -q true && return 0
    sleep 0.05
  done
  echo "private-keyring: the secret service did not start" >&2
  return 1
}

start_daemon() {
  printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  wait_for_service
}

stop_daemon() {
  pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

case "$1" in
  run)
    dir=$2
    shift 2
    mkdir -p "$dir/runtime" "$dir/data" "$dir/home"
    chmod 700 "$dir/runtime"
    exec env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/runtime" \
      XDG_DATA_HOME="$dir/data" HOME="$dir/home" dbus-run-session -- "$0" inner "$@"
    ;;
  inner)
    shift
    start_daemon
    status=0
    "$@" || status=$?
    stop_daemon
    exit $status
    ;;
  lock)
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/aliases/default']" \
      >/dev/null
    ;;
  restart)
    stop_daemon
    start_daemon
    ;;
  *)
    echo "private-keyring: unknown command $1" >&2
    exit 2
    ;;
esac
