#!/usr/bin/env bash
# ffmpeg's v360 filter de-warping a 2880x2880 fisheye picture into 1920x1080 on
# the CPU: frames per second for the comparison with sorbel_bench.
#   v360.sh [frames] [threads]     (defaults 60 frames, 2 filter threads)
set -euo pipefail
frames=${1:-60}
threads=${2:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -v error -f lavfi -i "testsrc2=size=2880x2880:rate=25" -frames:v 1 -pix_fmt yuv420p \
    -f rawvideo "$tmp/fisheye.yuv"
for out in equirect flat; do
    start=$(date +%s.%N)
    ffmpeg -v error -filter_threads "$threads" -stream_loop $((frames - 1)) \
        -f rawvideo -pix_fmt yuv420p -s 2880x2880 -i "$tmp/fisheye.yuv" \
        -vf "v360=input=fisheye:output=$out:ih_fov=180:iv_fov=180:h_fov=180:v_fov=90:w=1920:h=1080:interp=linear" \
        -f null -
    end=$(date +%s.%N)
    echo "v360 fisheye->$out 2880x2880->1920x1080, $threads threads: $(awk -v f="$frames" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", f / (b - a) }') fps"
done
