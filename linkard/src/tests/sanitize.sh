#!/usr/bin/env bash
# Builds the runtime's and the own-protocol client's tests with the thread
# sanitizer and with the address and undefined-behaviour sanitizers, each in
# its own tree, and runs them; the LAN search's message tests run under the
# address sanitizer too (a text read past its field shows only there).
#   linkard/src/tests/sanitize.sh            both
#   linkard/src/tests/sanitize.sh thread     one (address,undefined or thread)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(thread address,undefined)
status=0
for kind in "${kinds[@]}"; do
    case $kind in
        thread) dir=${BUILD_DIR:-$root/build-tsan} ;;
        *) dir=${BUILD_DIR:-$root/build-asan} ;;
    esac
    echo "== $kind in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSANITIZE="$kind" >/dev/null
    extra=()
    [ "$kind" = thread ] || extra=(linkard_sadp_tests)
    cmake --build "$dir" -j "${JOBS:-3}" --target network_runtime_tests linkard_client_tests \
        "${extra[@]}"
    for label in network_runtime linkard_client; do
        TSAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir "$dir" -L $label --output-on-failure -j "${JOBS:-3}" || status=1
    done
    for t in "${extra[@]}"; do
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$dir/bin/$t" || status=1
    done
done
exit $status
