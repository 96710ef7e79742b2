#!/usr/bin/env bash
# The module loads in the real host, unloads when the host exits, and the host exits cleanly.
#   module_loads_and_unloads.sh MODULE_TREE
set -euo pipefail
. "$(dirname "$0")/../fixtures/host/host_env.sh"

tree=$1
host_env_setup "$tree"
host_start

host_log_has "[VRX Ruzerevorov] Loaded" || host_fail "the module did not log that it loaded"
grep -q "vrx-ruzerevorov" "$HOST_LOG" || host_fail "the host did not list the module"
sleep 1
host_stop_cleanly
host_log_has "Freeing OBS context data" || host_fail "the host did not shut libobs down"
leaks=$(grep -o 'Number of memory leaks: [0-9]*' "$HOST_LOG" | grep -o '[0-9]*$' || echo unknown)
host_stop_helpers

echo "module_loads_and_unloads: ok (host exit code $HOST_EXIT_CODE, libobs leak count $leaks)"
