#!/bin/sh
# Stands in for the command interpreter in the tests: called as
# "fake_comspec.sh /c <command>", it appends "<switch>|<command>" to the file
# named by FAKE_COMSPEC_RECORD, answers the session query with the file named
# by FAKE_COMSPEC_REPORT (nothing when unset), says what it runs on standard
# error (a hidden window must drop that) and ends with the exit code in
# FAKE_COMSPEC_EXIT (0 when unset).
printf '%s|%s\n' "$1" "$2" >> "${FAKE_COMSPEC_RECORD:-/dev/null}"
echo "fake interpreter: $2" >&2
if [ "$2" = "Query Session" ] && [ -n "$FAKE_COMSPEC_REPORT" ]; then
  cat "$FAKE_COMSPEC_REPORT"
fi
exit "${FAKE_COMSPEC_EXIT:-0}"
