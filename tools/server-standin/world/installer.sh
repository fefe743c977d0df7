#!/bin/sh
# The demo's stand-in installer, served by the server stand-in with scripts/run --update: it
# records where it was started from and its arguments, one per line, into
# $VELNOR_RUN_INSTALLER_RECORD, then brings the demo back as an installer that restarts Velnor
# would: once velnor-gui has closed for it, the core stand-in starts the interface again.
record="${VELNOR_RUN_INSTALLER_RECORD:?}"
core="${VELNOR_RUN_CORE:?}"
{
  printf '%s\n' "$0"
  for argument in "$@"; do printf '%s\n' "$argument"; done
} > "$record.partial" && mv "$record.partial" "$record"
i=0
while [ "$i" -lt 300 ]; do
  "$core" --control '{"type":"status"}' 2>/dev/null | grep -q '"gui_running":false' && break
  sleep 0.2
  i=$((i + 1))
done
exec "$core" --control '{"type":"start_gui"}' >/dev/null
