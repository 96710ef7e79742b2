#!/usr/bin/env bash
# Both layout docks, open in the host's saved window state, get their editors once the host has loaded, and each
# editor's preview draws its canvas: a screenshot of the host's window shows the layouts' magenta source, which the
# host's scene holds hidden, in two places. The host then exits cleanly with the editors in place, having got back
# every source when it cleared its scenes.
#   VRX_DOCK_STATE=PROGRAM layout_docks_with_host.sh MODULE_TREE ARTIFACT_DIR
set -euo pipefail
here=$(dirname "$0")
. "$here/../fixtures/host/host_env.sh"

tree=$1
artifacts=$2
host_env_setup "$tree"
host_start_keyring
[ -x "${VRX_DOCK_STATE:-}" ] || host_fail "VRX_DOCK_STATE does not name the dock state program"

obs_config=$XDG_CONFIG_HOME/obs-studio
collection=$obs_config/basic/scenes/$HOST_COLLECTION.json
profile=$obs_config/basic/profiles/$HOST_PROFILE

# A source that only the module's canvases show: a hidden item of the host's scene. (Kept in a second host scene
# instead, it made the host itself, without this module, now and then keep it past its scene data's clearing at
# exit and crash.) libobs packs its colour as 0xAABBGGRR.
jq '.sources = [{"id": "color_source_v3", "versioned_id": "color_source_v3", "name": "Magenta",
	"uuid": "3d0f6a1e-5b7c-4e2d-9a8b-7c6d5e4f3a2b",
	"settings": {"color": 4294902015, "width": 400, "height": 400}}] + .sources
	| (.sources[] | select(.name == "Scene") | .settings) |= (.id_counter += 1
	| .items += [{"name": "Magenta", "source_uuid": "3d0f6a1e-5b7c-4e2d-9a8b-7c6d5e4f3a2b", "id": .id_counter,
	"visible": false, "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}}])' "$collection" >"$collection.new"
mv "$collection.new" "$collection"

layout_json() {
	cat <<JSON
{"width": $1, "height": $2, "items": [{"id": "magenta", "sourceName": "Magenta",
 "rect": {"x": 0, "y": 0, "w": $1, "h": $2}, "fitMode": "stretch", "visible": true}]}
JSON
}
cat >"$profile/vrx-ruzerevorov.json" <<JSON
{"targets": [], "verticalLayout": $(layout_json 1080 1920), "horizontalLayout": $(layout_json 1920 1080)}
JSON

state=$("$VRX_DOCK_STATE" vrx_vertical_layout vrx_horizontal_layout) || host_fail "no dock state was made"
# OBS Studio 30 keeps the window state in global.ini, later hosts in user.ini.
printf '\n[BasicWindow]\nDockState=%s\n' "$state" >>"$obs_config/global.ini"
printf '[General]\nFirstRun=true\nConfirmOnExit=false\n\n[BasicWindow]\nDockState=%s\n' "$state" >"$obs_config/user.ini"

host_start

# Each shown dock loads its editor within the first load step; the step logs once whatever it loaded. The host's
# look-ups of its services' ingest lists, which fail here without a network, hold its event loop for a while first.
for i in $(seq 600); do
	host_log_has "[VRX Ruzerevorov] Loaded VRX Vertical Layout editor in " && break
	sleep 0.1
done
host_log_has "[VRX Ruzerevorov] Loaded VRX Vertical Layout editor in " || host_fail "no layout editor was loaded"

mkdir -p "$artifacts"
shot=$artifacts/layout-docks-with-host.png
# The previews draw on the host's graphics thread: a few frames after the editors appear.
count_regions() {
	python3 - "$1" <<'PY'
import struct, subprocess, sys, zlib
# The screenshot as raw RGB through ffmpeg, then the magenta pixels' columns, grouped into runs.
probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height", "-of", "csv=p=0", sys.argv[1]], capture_output=True, text=True)
width, height = map(int, probe.stdout.strip().split(","))
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", sys.argv[1], "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                     capture_output=True).stdout
if len(raw) < width * height * 3:
    # A picture that did not decode whole counts as none: the caller takes another.
    print(0)
    sys.exit()
columns = set()
for y in range(0, height, 2):
    row = raw[y * width * 3:(y + 1) * width * 3]
    for x in range(0, width, 2):
        r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
        if r > 200 and g < 60 and b > 200:
            columns.add(x)
runs, last = 0, None
for x in sorted(columns):
    if last is None or x - last > 8:
        runs += 1
    last = x
print(runs)
PY
}
regions=0
for attempt in $(seq 20); do
	ffmpeg -v error -y -f x11grab -video_size 1280x720 -i "$DISPLAY" -frames:v 1 "$shot" ||
		host_fail "the screenshot failed"
	regions=$(count_regions "$shot")
	[ "$regions" -ge 2 ] && break
	sleep 0.5
done
[ "$regions" -ge 2 ] || host_fail "the screenshot $shot shows $regions magenta previews, not the two editors'"

host_stop_cleanly
# Nothing streams here: the editors and the module's canvases must have let go of the host's sources by the time
# the host clears its scenes.
host_log_has "Not all sources were cleared" && host_fail "the host's sources were still held when it cleared its scenes"
host_stop_helpers

echo "layout_docks_with_host: ok (screenshot $shot)"
