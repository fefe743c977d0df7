#!/bin/sh
# Stands in for the product's installer: records where it was started from and its arguments,
# one per line, into $VELNOR_TEST_INSTALLER_RECORD (written whole, through a rename).
record="${VELNOR_TEST_INSTALLER_RECORD:?}"
{
  printf '%s\n' "$0"
  for argument in "$@"; do printf '%s\n' "$argument"; done
} > "$record.partial" && mv "$record.partial" "$record"
