#!/usr/bin/env bash
# On a host with canvases of its own: a profile whose Twitch stream carries the module's vertical canvas as its
# extra canvas is the host's Twitch Dual Format. When the host starts that stream, the module starts its other
# targets with it but no Twitch output of its own, which would be a second stream to the same channel.
# The host asks the service for its stream configuration; a loopback stand-in answers, named in a copy of the
# host's service list in the throw-away home.
#   VRX_OBS_REQUEST=PROGRAM twitch_dual_format_with_host.sh MODULE_TREE
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"
. "$here/../fixtures/host/rtmp_server.sh"

tree=$1
host_env_setup "$tree"
host_start_keyring
rtmp_start

config_port=$HOST_TMP/client-configuration.port
"$here/../fixtures/host/fake_client_configuration.py" "$config_port" "$RTMP_URL" 360 640 \
	>"$HOST_TMP/client-configuration.log" 2>&1 &
HOST_PIDS+=($!)
for i in $(seq 100); do
	[ -s "$config_port" ] && break
	sleep 0.1
done
[ -s "$config_port" ] || host_fail "the client configuration stand-in did not start"
host_enable_remote_control

obs=$XDG_CONFIG_HOME/obs-studio
profile=$obs/basic/profiles/$HOST_PROFILE
services=$obs/plugin_config/rtmp-services
mkdir -p "$services"
# A newer package than the installed one: the host reads this copy of its service list.
jq --arg url "http://127.0.0.1:$(cat "$config_port")/api/v3/GetClientConfiguration" \
	'(.services[] | select(.name == "Twitch") | .multitrack_video_configuration_url) = $url' \
	/usr/share/obs/obs-plugins/rtmp-services/services.json >"$services/services.json"
echo '{"url": "http://127.0.0.1:9/", "version": 100000, "files": [{"name": "services.json", "version": 100000}]}' \
	>"$services/package.json"

suffix=$RANDOM$RANDOM
twitch_key=twitch-$suffix
other_key=other-$suffix
host_key=live_host_$suffix
cat >"$profile/service.json" <<JSON
{"type": "rtmp_common", "settings": {"service": "Twitch", "server": "auto", "key": "$host_key"}}
JSON
target_json() {
	local id=$1 platform=$2 stream_key=$3
	cat <<JSON
{"id": "$id", "name": "Target $id", "platformId": "$platform", "authMode": "manual-rtmp", "serverUrl": "$RTMP_URL",
 "streamKey": "$stream_key", "encoderGroup": "vrx-vertical", "autoStartWithObs": true, "autoStopWithObs": true,
 "enabled": true, "videoBitrateKbps": 600, "audioBitrateKbps": 96}
JSON
}
cat >"$profile/vrx-ruzerevorov.json" <<JSON
{"targets": [$(target_json twitch twitch "$twitch_key"), $(target_json other custom "$other_key")],
 "verticalLayout": {"width": 360, "height": 640, "items": [{"id": "colour", "sourceName": "Colour",
  "rect": {"x": 0, "y": 0, "w": 360, "h": 640}, "visible": true}]}}
JSON

# The first start makes the vertical canvas; the profile then names it as the extra canvas.
host_start
uuid=
for i in $(seq 100); do
	uuid=$(grep -oP '\[VRX Ruzerevorov\] Created the VRX Vertical canvas \K[0-9a-f-]+(?=\.)' "$HOST_LOG" || true)
	[ -n "$uuid" ] && break
	sleep 0.1
done
[ -n "$uuid" ] || host_fail "the module named no vertical canvas"
host_stop
cat >>"$profile/basic.ini" <<INI

[Stream1]
EnableMultitrackVideo=true
MultitrackVideoMaximumAggregateBitrateAuto=true
MultitrackVideoMaximumVideoTracksAuto=true
MultitrackExtraCanvas=$uuid
INI

host_start
host_request StartStream >/dev/null || host_fail "the host refused to start its stream"
# Both start within one turn of the module's event loop: once the other target streams, the Twitch one would too.
rtmp_wait_keys "$other_key $host_key" 60 ||
	host_fail "the server did not receive the host's stream and the other target: $(rtmp_streams)"
[ -s "$config_port.requests" ] || host_fail "the host did not ask the stand-in for its stream configuration"
host_wait_log "[VRX Ruzerevorov] Started Target other with" 30 || host_fail "the module did not log the other target's start"
host_log_has "Started Target twitch" && host_fail "the module started a Twitch output beside the host's Twitch stream"

# The host's two-track stream does not always stop against this local server (once in a full run its stop and
# its exit hung for over 30 s), so the host is killed; the multistream test checks a clean exit.
kill -KILL "$HOST_OBS_PID"
host_stop_helpers
echo "twitch_dual_format_with_host: ok (the host's two-track Twitch stream carried canvas $uuid; no Twitch output of the module)"
