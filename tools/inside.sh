#!/usr/bin/env bash
# Runs inside the build root (see ../dev); the source tree is /src.
set -euo pipefail

# Each host's trees are built against its own headers, apart from the other host's.
BUILD=/src/${VRX_BUILD_DIR:-build}/obs${VRX_HOST:?}
WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON
# The sources are formatted as the primary host's clang-format writes them; an older one formats a few lines
# apart, so only the primary root checks the style.
STYLE_CHECK=OFF
[ "$VRX_HOST" = 32 ] && STYLE_CHECK=ON

# A tree is configured again whenever its options differ from those it was made with.
configure() {
	local tree=$1
	shift
	local options=(-G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
		-DVRX_WERROR=$WERROR "$@")
	local record=$BUILD/$tree/.vrx-configure-options
	if [ ! -f "$BUILD/$tree/build.ninja" ] || [ "$(cat "$record" 2>/dev/null)" != "${options[*]}" ]; then
		cmake -S /src -B "$BUILD/$tree" "${options[@]}" >/dev/null
		echo "${options[*]}" >"$record"
	fi
}

# The module the host loads comes from a plain optimised tree; the tests are built with sanitizers.
build_release() {
	configure rel -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRX_BUILD_TESTS=OFF
	cmake --build "$BUILD/rel"
}

# The libFuzzer targets need clang; the test tree runs them as its fuzz/<Name> tests.
build_fuzzers() {
	configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRX_FUZZ=ON -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++
	cmake --build "$BUILD/fuzz"
}

configure_tests() {
	configure asan -DCMAKE_BUILD_TYPE=Debug -DVRX_SANITIZE=ON -DVRX_BUILD_TESTS=ON \
		-DVRX_HOST_MODULE_TREE="$BUILD/rel" -DVRX_FUZZ_TREE="$BUILD/fuzz" -DVRX_STYLE_CHECK=$STYLE_CHECK
}

build_tests() {
	configure_tests
	cmake --build "$BUILD/asan"
}

cmd=$1
shift
case $cmd in
build)
	build_release
	build_fuzzers
	build_tests
	;;
test)
	build_release
	build_fuzzers
	build_tests
	# Each test declares the cores it keeps busy; the jobs are the cores this run may use.
	ctest --test-dir "$BUILD/asan" --output-on-failure -j "${VRX_TEST_JOBS:-$(nproc)}" "$@"
	;;
bench)
	configure bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRX_BUILD_TESTS=OFF -DVRX_BUILD_BENCH=ON
	name=bench_${1//-/_}
	cmake --build "$BUILD/bench" --target "$name"
	exec /src/tests/fixtures/with_display.sh "$BUILD/bench/tests/bench/$name" "${@:2}"
	;;
demo)
	build_release
	# The demo drives the host through its remote control, which is built with the tests.
	configure_tests
	cmake --build "$BUILD/asan" --target vrx-obs-request
	VRX_OBS_REQUEST=$BUILD/asan/tests/fixtures/vrx-obs-request /src/tests/fixtures/with_private_mounts.sh \
		/src/tests/host/multistream_with_host.sh "$BUILD/rel" --demo "$BUILD/demo"
	echo "In the checkout: ${BUILD#/src/}/demo/"
	;;
format)
	/src/tests/check_format.sh /src --fix
	;;
*)
	echo "unknown command: $cmd" >&2
	exit 2
	;;
esac
