#!/usr/bin/env bash
# On a host with canvases of its own: the module's vertical canvas is one of the host's canvases, with the uuid the
# module names in its log; the host keeps it with its scene collection, and at the next start the module takes
# that canvas again instead of making a second one; when the collection holds none, the module makes one.
#   VRX_OBS_REQUEST=PROGRAM vertical_canvas_with_host.sh MODULE_TREE
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"

tree=$1
host_env_setup "$tree"
host_start_keyring
host_enable_remote_control
collection=$XDG_CONFIG_HOME/obs-studio/basic/scenes/$HOST_COLLECTION.json
created='\[VRX Ruzerevorov\] Created the VRX Vertical canvas \K[0-9a-f-]+(?=\.)'
reused='\[VRX Ruzerevorov\] Using the VRX Vertical canvas \K[0-9a-f-]+(?= kept by OBS\.)'

# The uuids of the host's canvases named "VRX Vertical", one per line, as its remote control lists them.
host_vertical_canvases() {
	host_request GetCanvasList | jq -r '.canvases[] | select(.canvasName == "VRX Vertical") | .canvasUuid'
}

# Waits until the module's log names its vertical canvas with the given pattern; prints the uuid.
module_canvas_uuid() {
	local pattern=$1 uuid i
	for i in $(seq 100); do
		uuid=$(grep -oP "$pattern" "$HOST_LOG" | head -1 || true)
		[ -n "$uuid" ] && { echo "$uuid"; return 0; }
		sleep 0.1
	done
	return 1
}

# The host's list, once the module has named its canvas in this start's log.
expect_only_canvas() {
	local uuid=$1 listed
	listed=$(host_vertical_canvases) || host_fail "the host's canvas list could not be read"
	[ "$listed" = "$uuid" ] || host_fail "the host lists the VRX Vertical canvases '$listed', not only $uuid"
}

# 1. A new collection: the module makes the canvas and the host lists it.
host_start
first=$(module_canvas_uuid "$created") || host_fail "the module named no vertical canvas it made"
expect_only_canvas "$first"
host_stop_cleanly
jq -e --arg uuid "$first" '[.canvases[]?.info | select(.uuid == $uuid)] | length == 1' "$collection" >/dev/null ||
	host_fail "the host did not store the vertical canvas $first with its scene collection"

# 2. The host kept it: the module takes it again, and there is still only one.
host_start
second=$(module_canvas_uuid "$reused") || host_fail "the module did not take the canvas the host kept"
[ "$second" = "$first" ] || host_fail "the module took canvas $second, not the kept $first"
grep -qP "$created" "$HOST_LOG" && host_fail "the module made a second vertical canvas beside the kept one"
expect_only_canvas "$first"
host_stop_cleanly

# 3. A collection that kept no canvas: the module makes a new one.
jq 'del(.canvases)' "$collection" >"$collection.new" && mv "$collection.new" "$collection"
host_start
third=$(module_canvas_uuid "$created") || host_fail "the module made no vertical canvas for a collection without one"
[ "$third" != "$first" ] || host_fail "the module named the removed canvas $first again"
expect_only_canvas "$third"
host_stop_cleanly
host_stop_helpers
echo "vertical_canvas_with_host: ok (made $first, took it again after a restart, made $third for an empty collection)"
