#!/usr/bin/env bash
# Checks that the set-up left no test-only system service running or enabled
# (the tests start their own servers). CI runs it after the set-up.
set -uo pipefail

status=0
for service in nginx; do
  if systemctl is-enabled --quiet "$service" 2>/dev/null; then
    echo "check-setup: the $service service is enabled" >&2
    status=1
  fi
  if ls /etc/rc[2-5].d/S*"$service" >/dev/null 2>&1; then
    echo "check-setup: the $service service starts at boot (rc links)" >&2
    status=1
  fi
  if pgrep -x "$service" -u root >/dev/null 2>&1; then
    echo "check-setup: a system $service is running" >&2
    status=1
  fi
done
((status)) || echo "check-setup: no test-only service running or enabled"
exit "$status"
