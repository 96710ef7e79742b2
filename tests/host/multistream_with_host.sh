#!/usr/bin/env bash
# The host's own stream and three targets that start with it (the host's program, the vertical canvas, the
# horizontal canvas) reach a local RTMP server, the vertical one over RTMPS through a TLS front whose test
# certificate authority only this script's mount namespace trusts; the targets' plain stream keys move from the
# settings file into the keyring. The host's stream is then stopped through its remote control: the targets that stop with it stop,
# the one that does not keeps streaming until SIGINT, when it stops, the module unloads and the host exits cleanly.
#   VRX_OBS_REQUEST=PROGRAM with_private_mounts.sh multistream_with_host.sh MODULE_TREE [--demo PICTURE_FOLDER]
# (PROGRAM: the remote control built from tests/fixtures/host/ObsRequest.cpp.)
# The host itself (30.2.3) crashes at exit in about half the runs on a loaded machine when its own stream is still
# live then, with or without this module; stopping its stream first is what a user's exit does too.
# With --demo it also prints what the server received, saves one picture of each stream and one of the host's
# window with the streaming dock open on its Targets page.
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"
. "$here/../fixtures/host/rtmp_server.sh"

tree=$1
demo=${2:-}
pictures=${3:-}
host_env_setup "$tree"
host_start_keyring
rtmp_trust_test_authority
rtmp_start
host_enable_remote_control

# The host's own leak count when it exits, measured without the module.
HOST_LEAK_BASELINE=1
profile=$XDG_CONFIG_HOME/obs-studio/basic/profiles/$HOST_PROFILE
settings=$profile/vrx-ruzerevorov.json
suffix=$RANDOM$RANDOM
host_key=host-$suffix
ids=(program vertical horizontal)
declare -A key=([program]=program-$suffix [vertical]=vertical-$suffix [horizontal]=horizontal-$suffix)
declare -A group=([program]=vrx-horizontal [vertical]=vrx-vertical [horizontal]=vrx-horizontal-canvas)
declare -A server=([program]=$RTMP_URL [vertical]=$RTMPS_URL [horizontal]=$RTMP_URL)
# The host streams its profile's output size. A target of the host's program is scaled to the size of the main
# output's encoder group (1920x1080 unless set); each canvas has the size of its layout in the settings.
declare -A size=([host]=640x360 [program]=1920x1080 [vertical]=360x640 [horizontal]=480x270)

cat >"$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "$RTMP_URL", "key": "$host_key", "use_auth": false}}
JSON

# The horizontal target does not stop with the host, so that the module's own exit has an output to release.
target_json() {
	local id=$1 stop=true
	[ "$id" = horizontal ] && stop=false
	cat <<JSON
{"id": "$id", "name": "Target $id", "platformId": "custom", "authMode": "manual-rtmp",
 "serverUrl": "${server[$id]}", "streamKey": "${key[$id]}", "encoderGroup": "${group[$id]}",
 "autoStartWithObs": true, "autoStopWithObs": $stop, "enabled": true, "videoBitrateKbps": 600,
 "audioBitrateKbps": 96}
JSON
}

# item ID SOURCE X Y W H FIT: one item of a canvas layout.
item() {
	cat <<JSON
{"id": "$1", "sourceName": "$2", "rect": {"x": $3, "y": $4, "w": $5, "h": $6}, "fitMode": "$7", "visible": true}
JSON
}

# The vertical canvas shows the host's scene, whole, on a background of its own (its first item is the topmost);
# the horizontal one shows it scaled to its own size.
vw=${size[vertical]%x*} vh=${size[vertical]#*x} hw=${size[horizontal]%x*} hh=${size[horizontal]#*x}
cat >"$settings" <<JSON
{"targets": [$(target_json program), $(target_json vertical), $(target_json horizontal)],
 "verticalLayout": {"width": $vw, "height": $vh, "items": [
  $(item program Scene 0 $(((vh - vw) / 2)) "$vw" "$vw" fit), $(item background Colour 0 0 "$vw" "$vh" stretch)]},
 "horizontalLayout": {"width": $hw, "height": $hh, "items": [$(item program Scene 0 0 "$hw" "$hh" fit)]}}
JSON

# The demo shows the streaming dock too, so that its picture of the host's window has the targets' rows.
if [ "$demo" = --demo ]; then
	VRX_AUTO_OPEN_SETTINGS=1 host_start --startstreaming
else
	host_start --startstreaming
fi

rtmp_wait_streams 4 40 || host_fail "the server did not receive four streams: $(curl -s "$RTMP_STAT_URL")"
streams=$(rtmp_streams)
# A stream that came over TLS was passed on by the front, from its own address.
check_stream() {
	local stream_key=$1 expected=$2 url=$3 line address=127.0.0.1
	line=$(awk -v k="$stream_key" '$1 == k' <<<"$streams")
	[ -n "$line" ] || host_fail "no stream with key $stream_key: $streams"
	read -r _ width height _ _ publisher <<<"$line"
	[ "${width}x$height" = "$expected" ] || host_fail "stream $stream_key is ${width}x$height, not $expected"
	[ "$url" = "$RTMPS_URL" ] && address=$RTMP_TLS_FRONT_ADDRESS
	[ "$publisher" = "$address" ] || host_fail "stream $stream_key came from $publisher, not $address"
}
check_stream "$host_key" "${size[host]}" "$RTMP_URL"
for id in "${ids[@]}"; do
	check_stream "${key[$id]}" "${size[$id]}" "${server[$id]}"
	host_wait_log "[VRX Ruzerevorov] Started Target $id with" 30 || host_fail "the module did not log the start of $id"
done
[ "$(wc -l <<<"$streams")" = 4 ] || host_fail "more streams than expected: $streams"

# The vertical canvas draws its layout in the host: the background above the scene, the scene's green bar in its
# middle. A pixel is "R G B" of one frame of the stream, each within 24 of the colour the sources are given.
ffmpeg -nostdin -hide_banner -loglevel error -rw_timeout 10000000 -i "$RTMP_URL/${key[vertical]}" -frames:v 1 \
	-y "$HOST_TMP/vertical.png" || host_fail "no picture of the vertical stream"
expect_pixel() {
	local x=$1 y=$2 what=$3 red=$4 green=$5 blue=$6 pixel r g b
	pixel=$(ffmpeg -nostdin -loglevel error -i "$HOST_TMP/vertical.png" -vf "crop=1:1:$x:$y" -f rawvideo \
		-pix_fmt rgb24 - | od -An -tu1 | xargs)
	read -r r g b <<<"$pixel"
	((${r:-999} - red < 25 && red - ${r:-999} < 25 && g - green < 25 && green - g < 25 &&
		b - blue < 25 && blue - b < 25)) || host_fail "the vertical stream shows $pixel at $x,$y, not $what"
}
expect_pixel 8 8 "the background" 32 48 74
expect_pixel $((vw / 2)) $((vh / 2 - 40)) "the scene's green bar" 0 192 0

# The load moved every plain key into the keyring and saved the file, and its safety copy, without them; no key
# reached the log.
[ -f "$settings.bak" ] || host_fail "the save of the moved keys kept no safety copy"
for id in "${ids[@]}"; do
	stored=$(secret-tool lookup reference "VRX Ruzerevorov/stream-key/$id" 2>/dev/null) ||
		host_fail "the keyring holds no stream key for $id"
	[ "$stored" = "${key[$id]}" ] || host_fail "the keyring holds a wrong stream key for $id"
	grep -qF "${key[$id]}" "$settings" && host_fail "the settings file still holds the stream key of $id"
	grep -qF "${key[$id]}" "$settings.bak" && host_fail "the safety copy still holds the stream key of $id"
	grep -qF "${key[$id]}" "$HOST_LOG" && host_fail "the host log shows the stream key of $id"
	grep -qF "\"id\": \"$id\"" "$settings" || host_fail "the settings file lost target $id"
done

# Our libcurl (OpenSSL) beside the host's own (GnuTLS), in one process with the manager's HTTP client.
maps=$(cat "/proc/$HOST_OBS_PID/maps")
grep -q '/libcurl\.so\.4' <<<"$maps" || host_fail "the module's libcurl is not loaded"
grep -q '/libcurl-gnutls\.so\.4' <<<"$maps" || host_fail "the host's libcurl is not loaded"

if [ "$demo" = --demo ]; then
	mkdir -p "$pictures"
	# A short while of streaming, so that the rates mean something.
	sleep 5
	echo "What the local RTMP server receives:"
	rtmp_streams | while read -r stream_key width height fps kbps publisher; do
		way="over RTMP"
		[ "$publisher" = "$RTMP_TLS_FRONT_ADDRESS" ] && way="over RTMPS (TLS, through the front)"
		echo "stream $stream_key ${width}x$height $fps fps $kbps kbps $way"
	done
	for stream_key in "$host_key" "${key[@]}"; do
		ffmpeg -nostdin -hide_banner -loglevel error -rw_timeout 10000000 -i "$RTMP_URL/$stream_key" \
			-frames:v 1 -y "$pictures/${stream_key%-$suffix}.png" || host_fail "no picture of $stream_key"
	done
	host_wait_window "VRX Streaming" 30 || host_fail "the streaming dock did not open"
	host_show_dock_page "VRX Streaming" Targets
	host_widen_window "VRX Streaming" 600
	host_screenshot_settled "$pictures/host-window.png" "VRX Streaming"
fi

host_request StopStream >/dev/null || host_fail "the host refused to stop its stream"
rtmp_wait_keys "${key[horizontal]}" 30 ||
	host_fail "after the host's stream stopped, the server still receives: $(rtmp_streams)"
host_wait_log "[VRX Ruzerevorov] Stopped Target program" 30 || host_fail "the module did not stop program with the host"

host_stop_cleanly
host_log_has "Freeing OBS context data" || host_fail "the host did not shut libobs down"
for id in "${ids[@]}"; do
	grep -qE "\[VRX Ruzerevorov\] (Stopped|Releasing output resources for) (Target )?$id" "$HOST_LOG" ||
		host_fail "the module did not stop $id"
done
[ -z "$(rtmp_streams)" ] || host_fail "streams outlived the host: $(rtmp_streams)"
leaks=$(grep -o 'Number of memory leaks: [0-9]*' "$HOST_LOG" | grep -o '[0-9]*$') || host_fail "no leak count"
[ "$leaks" -le "$HOST_LEAK_BASELINE" ] || host_fail "libobs counts $leaks leaks, the host alone $HOST_LEAK_BASELINE"
host_stop_helpers

if [ "$demo" = --demo ]; then
	echo "The module's lines in the host log:"
	grep -F '[VRX Ruzerevorov]' "$HOST_LOG" | sed 's/^/  /'
	echo "Pictures of the streams: $pictures"
	echo "Picture of the host's window with the streaming dock: $pictures/host-window.png"
fi
echo "multistream_with_host: ok (4 streams; host exit code $HOST_EXIT_CODE, libobs leak count $leaks)"
