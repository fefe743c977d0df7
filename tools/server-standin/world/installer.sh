#!/bin/sh
# The demo's stand-in installer, served by the server stand-in with scripts/run --update: it
# records where it was started from and its arguments, one per line, into
# $VELNOR_RUN_INSTALLER_RECORD, then brings the demo back as an installer that restarts Velnor
# does: once velnor-gui has closed for it (and stopped the core), it starts velnor-gui
# ($VELNOR_RUN_GUI) the way a user does, which starts the core again. While it works,
# $VELNOR_RUN_INSTALLER_RECORD.running exists, so that scripts/run waits for the demo to return.
record="${VELNOR_RUN_INSTALLER_RECORD:?}"
gui="${VELNOR_RUN_GUI:?}"
pipe="${VELNOR_RUNTIME_DIR:?}/Velnor_Service_CP"
: > "$record.running"
{
  printf '%s\n' "$0"
  for argument in "$@"; do printf '%s\n' "$argument"; done
} > "$record.partial" && mv "$record.partial" "$record"
i=0
while [ -S "$pipe" ] && [ "$i" -lt 300 ]; do
  sleep 0.2
  i=$((i + 1))
done
"$gui" >/dev/null 2>&1
i=0
while [ ! -S "$pipe" ] && [ "$i" -lt 300 ]; do
  sleep 0.2
  i=$((i + 1))
done
rm -f "$record.running"
