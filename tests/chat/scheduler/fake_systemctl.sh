#!/bin/sh
# Stands in for `systemctl`: logs its arguments as one line, prints the
# configured standard error, and fails when its arguments contain
# $FAKE_SYSTEMCTL_FAIL_ON.
printf '%s\n' "$*" >> "${FAKE_SYSTEMCTL_LOG:-/dev/null}"
if [ -n "$FAKE_SYSTEMCTL_STDERR" ]; then printf '%s' "$FAKE_SYSTEMCTL_STDERR" >&2; fi
if [ -n "$FAKE_SYSTEMCTL_FAIL_ON" ]; then
  case " $* " in
    *"$FAKE_SYSTEMCTL_FAIL_ON"*) exit "${FAKE_SYSTEMCTL_FAIL_CODE:-1}" ;;
  esac
fi
exit 0
