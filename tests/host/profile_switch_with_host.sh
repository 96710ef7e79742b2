#!/usr/bin/env bash
# A profile switch while a stopped vertical target's output is still held by an ingest that stopped reading, so
# that the output keeps the host's video active: the module keeps its vertical canvas, the one the host stores
# with its scene collection and profiles name, rather than make a new one; the other profile's canvas size comes
# once the output has let go, on the same canvas.
#   VRX_OBS_REQUEST=PROGRAM profile_switch_with_host.sh MODULE_TREE
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"
. "$here/../fixtures/host/rtmp_server.sh"

tree=$1
host_env_setup "$tree"
host_start_keyring
rtmp_start

# A relay before the server that, once frozen (SIGUSR1), reads nothing more while its connections stay open. Its
# small segments and receive buffer keep a publisher's send buffer small, so that its sends soon block. Its
# connections are reset when it ends.
relay=$HOST_TMP/relay
python3 -c '
import signal, socket, sys, threading
frozen = threading.Event()
signal.signal(signal.SIGUSR1, lambda *_: frozen.set())
server = socket.socket()
server.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 524)
server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
server.bind(("127.0.0.1", 0))
server.listen(8)
with open(sys.argv[1] + ".port", "w") as f:
    f.write(str(server.getsockname()[1]))
def pump(source, sink, freezes):
    while not (freezes and frozen.is_set()):
        data = source.recv(4096)
        if not data:
            return
        sink.sendall(data)
    threading.Event().wait()
while True:
    client, _ = server.accept()
    upstream = socket.create_connection(("127.0.0.1", int(sys.argv[2])))
    threading.Thread(target=pump, args=(client, upstream, True), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client, False), daemon=True).start()
' "$relay" "$(sed -E 's|.*:([0-9]+)/.*|\1|' <<<"$RTMP_URL")" >"$HOST_TMP/relay.log" 2>&1 &
relay_pid=$!
HOST_PIDS+=($relay_pid)
for i in $(seq 100); do
	[ -s "$relay.port" ] && break
	sleep 0.1
done
[ -s "$relay.port" ] || host_fail "the relay did not start"
host_enable_remote_control

obs=$XDG_CONFIG_HOME/obs-studio
profile=$obs/basic/profiles/$HOST_PROFILE
other=$obs/basic/profiles/VRXOther
collection=$obs/basic/scenes/$HOST_COLLECTION.json
suffix=$RANDOM$RANDOM
cat >"$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "$RTMP_URL", "key": "host-$suffix", "use_auth": false}}
JSON
# layout WIDTH HEIGHT: a vertical layout of the flat colour.
layout() {
	cat <<JSON
"verticalLayout": {"width": $1, "height": $2, "items": [{"id": "colour", "sourceName": "Colour",
 "rect": {"x": 0, "y": 0, "w": $1, "h": $2}, "visible": true}]}
JSON
}
# Enough data to fill the frozen connection's buffers within a second or so.
cat >"$profile/vrx-ruzerevorov.json" <<JSON
{"targets": [{"id": "hung", "name": "Target hung", "platformId": "custom", "authMode": "manual-rtmp",
 "serverUrl": "rtmp://127.0.0.1:$(cat "$relay.port")/live", "streamKey": "hung-$suffix",
 "encoderGroup": "vrx-vertical", "autoStartWithObs": true, "autoStopWithObs": true, "enabled": true,
 "videoBitrateKbps": 6000, "audioBitrateKbps": 96}],
 $(layout 360 640)}
JSON
# The other profile has a vertical canvas of another size.
mkdir -p "$other"
sed 's/^Name=.*/Name=VRXOther/' "$profile/basic.ini" >"$other/basic.ini"
cp "$profile/service.json" "$other/service.json"
echo "{\"targets\": [], $(layout 720 1280)}" >"$other/vrx-ruzerevorov.json"

created='\[VRX Ruzerevorov\] Created the VRX Vertical canvas \K[0-9a-f-]+(?=\.)'
host_start
uuid=
for i in $(seq 100); do
	uuid=$(grep -oP "$created" "$HOST_LOG" | head -1 || true)
	[ -n "$uuid" ] && break
	sleep 0.1
done
[ -n "$uuid" ] || host_fail "the module named no vertical canvas"
# Only a host with canvases of its own lists them.
host_canvases=
host_request GetVersion | jq -e '.availableRequests | index("GetCanvasList")' >/dev/null && host_canvases=1
expect_only_canvas() {
	[ -n "$host_canvases" ] || return 0
	local listed
	listed=$(host_request GetCanvasList | jq -r '.canvases[] | select(.canvasName | startswith("VRX Vertical")) |
		.canvasUuid') || host_fail "the host's canvas list could not be read"
	[ "$listed" = "$uuid" ] || host_fail "$1: the host lists the VRX Vertical canvases '$listed', not only $uuid"
}

# The host's stream starts the target; once it streams, the relay freezes, and one of the host's threads comes to
# sleep in a send (the system call sendto, the same thread and arguments half a second later).
host_request StartStream >/dev/null || host_fail "the host refused to start its stream"
rtmp_wait_keys "host-$suffix hung-$suffix" 60 || host_fail "the server did not receive both streams: $(rtmp_streams)"
kill -USR1 "$relay_pid"
sends() {
	grep -H '^44 ' /proc/"$HOST_OBS_PID"/task/*/syscall 2>/dev/null || true
}
blocked=
for i in $(seq 60); do
	before=$(sends)
	sleep 0.5
	[ -n "$before" ] && [ "$(sends)" = "$before" ] && { blocked=1; break; }
done
[ -n "$blocked" ] || host_fail "the target's sends did not block on the frozen relay"

# The host's stop stops the target, whose output stays active, and the profile switch comes while it does. The
# host's RTMP output gives up 15 s after the relay's window closed: nothing waits in between.
host_request StopStream >/dev/null || host_fail "the host refused to stop its stream"
host_request SetCurrentProfile '{"profileName": "VRXOther"}' >/dev/null || host_fail "the host refused the profile switch"
host_wait_log "Switched to profile 'VRXOther'" 30 || host_fail "the host did not switch to the other profile"
# Had the output let go before the switch, the canvas would have taken its new size at once.
! host_log_has "[VRX Ruzerevorov] Reset the VRX Vertical canvas" ||
	host_fail "the target's output no longer held the vertical canvas at the profile switch"
host_log_has "[VRX Ruzerevorov] Using the VRX Vertical canvas $uuid kept by OBS." ||
	host_fail "the module did not take its vertical canvas again after the profile switch"
[ "$(grep -cP "$created" "$HOST_LOG")" = 1 ] || host_fail "the module made a new vertical canvas at the profile switch"
expect_only_canvas "after the profile switch"

# Once the relay lets go, the output goes, and the same canvas takes the other profile's size. The host's own
# stream must have stopped by then: while it runs, the host's video stays active and no canvas can be reset.
host_wait_log "==== Streaming Stop" 60 || host_fail "the host's own stream did not stop"
kill -TERM "$relay_pid"
host_wait_log "[VRX Ruzerevorov] Reset the VRX Vertical canvas $uuid to 720x1280." 60 ||
	host_fail "the vertical canvas did not take the other profile's size once the output had let go"
[ "$(grep -cP "$created" "$HOST_LOG")" = 1 ] || host_fail "the module made a new vertical canvas after the release"
expect_only_canvas "after the release"
host_stop_cleanly
if [ -n "$host_canvases" ]; then
	jq -e --arg uuid "$uuid" '[.canvases[]?.info | select(.uuid == $uuid)] | length == 1' "$collection" >/dev/null ||
		host_fail "the host did not store the vertical canvas $uuid with its scene collection"
fi
host_stop_helpers
echo "profile_switch_with_host: ok (kept canvas $uuid across a profile switch under a held output, reset it after)"
