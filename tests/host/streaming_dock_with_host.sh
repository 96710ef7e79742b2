#!/usr/bin/env bash
# With VRX_AUTO_OPEN_SETTINGS the host opens the module's streaming dock holding the main dock, whose Targets page
# (picked from the gear menu, as a user does) has a row per target; once the host's stream starts through its
# remote control, the targets that follow it go live and their rows say so. Screenshots of the host's screen
# before and after are kept in ARTIFACT_FOLDER.
#   VRX_OBS_REQUEST=PROGRAM streaming_dock_with_host.sh MODULE_TREE ARTIFACT_FOLDER
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"
. "$here/../fixtures/host/rtmp_server.sh"

tree=$1
artifacts=$2
mkdir -p "$artifacts"
host_env_setup "$tree"
host_start_keyring
rtmp_start
host_enable_remote_control

profile=$XDG_CONFIG_HOME/obs-studio/basic/profiles/$HOST_PROFILE
suffix=$RANDOM$RANDOM
cat >"$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "$RTMP_URL", "key": "host-$suffix", "use_auth": false}}
JSON
target_json() {
	cat <<JSON
{"id": "$1", "name": "$2", "platformId": "custom", "authMode": "manual-rtmp", "serverUrl": "$RTMP_URL",
 "streamKey": "$1-$suffix", "encoderGroup": "vrx-horizontal", "autoStartWithObs": true, "autoStopWithObs": true,
 "enabled": true, "videoBitrateKbps": 400, "audioBitrateKbps": 64}
JSON
}
cat >"$profile/vrx-ruzerevorov.json" <<JSON
{"targets": [$(target_json first "First target"), $(target_json second "Second target")]}
JSON

VRX_AUTO_OPEN_SETTINGS=1 host_start
host_wait_window "VRX Streaming" 30 || host_fail "the streaming dock did not open"
host_wait_log "[VRX Ruzerevorov] Stream Controls dock constructor complete" 30 ||
	host_fail "the streaming dock holds no main dock"
host_show_dock_page "VRX Streaming" Targets
host_widen_window "VRX Streaming" 600
host_screenshot_settled "$artifacts/streaming-dock-idle.png" "VRX Streaming"

host_request StartStream >/dev/null || host_fail "the host refused to start its stream"
rtmp_wait_streams 3 40 || host_fail "the server did not receive three streams: $(rtmp_streams)"
for name in "First target" "Second target"; do
	host_wait_log "[VRX Ruzerevorov] Started $name with" 30 || host_fail "the module did not start $name"
done
host_screenshot_settled "$artifacts/streaming-dock-live.png" "VRX Streaming"
cmp -s "$artifacts/streaming-dock-idle.png" "$artifacts/streaming-dock-live.png" &&
	host_fail "the dock looks the same before and after the targets went live"

host_request StopStream >/dev/null || host_fail "the host refused to stop its stream"
# The host 30.2.3 can crash at exit while its own stream is still live; a user's exit waits for the stop too.
rtmp_wait_keys "" 30 || host_fail "after the host's stream stopped, the server still receives: $(rtmp_streams)"
host_stop_cleanly
host_stop_helpers
echo "streaming_dock_with_host: ok (screenshots in $artifacts)"
