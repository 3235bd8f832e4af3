#!/usr/bin/env bash
# scripts/check-layers on this tree and on copies of it with one include planted: an include
# against the folders' order fails the check and is named with its file and line; one along the
# order passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The tree as it stands follows the order.
if ! output=$(python3 "$check" "$root/src" 2>&1); then
    fail "the tree itself: $output"
fi

# A fresh copy of src/ with one line added at the end of one file; prints the line's number.
plant() {
    local file=$1 line=$2
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
    mkdir -p "$(dirname "$work/src/$file")"
    printf '%s\n' "$line" >> "$work/src/$file"
    wc -l < "$work/src/$file"
}

# file under src/ | the planted line | what the failure says (empty: the check passes)
cases=(
    'platform/Clock.cpp|#include "profile/IniDocument.h"|platform/ is below profile/'
    'gstreamer/VectorState.cpp|#include "platform/Numbers.h"|'
    'gstreamer/VectorState.cpp|#include "jpeg/StillPlanes.h"|gstreamer/ is below jpeg/'
    'profile/IniDocument.cpp|#include "jpeg/JpegWriter.h"|profile/ does not use its sibling jpeg/'
    'jpeg/JpegWriter.cpp|#include "engine/CameraModes.h"|jpeg/ does not use its sibling engine/'
    'sound/GstMultimediaControl.cpp|#include "engine/RecordingBranch.h"|sound/ does not use its sibling engine/'
    'sound/GstMultimediaControl.cpp|#include "gstreamer/GstHandles.h"|'
    'engine/CameraModes.cpp|#include "jpeg/JpegDecoding.h"|'
    'engine/CameraModes.cpp|#include "profile/IniDocument.h"|'
    'engine/CameraModes.cpp|#include "capture/StillNaming.h"|engine/ is below capture/'
    'capture/StillNaming.cpp|#include "engine/CameraModes.h"|'
    'capture/StillNaming.cpp|#include "side_windows/frmFolder.h"|capture/ is below side_windows/'
    'side_windows/frmFolder.cpp|#include "main_window/Tavrelo_main.h"|side_windows/ is below main_window/'
    'main_window/Fonts.cpp|#include "sound/GstMultimediaControl.h"|'
    'main.cpp|#include "main_window/Tavrelo_main.h"|'
    'capture/StillNaming.cpp|#include <gst/gst.h>|GStreamer headers belong in'
    'main_window/Fonts.cpp|#include <glib.h>|GStreamer headers belong in'
    'main.cpp|#include <gst/gst.h>|GStreamer headers belong in'
    'sound/GstMultimediaControl.cpp|#include <gst/app/gstappsrc.h>|'
    'gstreamer/VectorState.cpp|#include <gst/video/video.h>|'
    'engine/CameraModes.cpp|#include <turbojpeg.h>|TurboJPEG headers belong in jpeg/'
    'sound/GstMultimediaControl.cpp|#include <turbojpeg.h>|TurboJPEG headers belong in jpeg/'
    'jpeg/StillPlanes.cpp|#include <turbojpeg.h>|'
    'capture/StillNaming.cpp|  #  include "main_window/Fonts.h"|capture/ is below main_window/'
    'capture/StillNaming.cpp|#include <main_window/Fonts.h>|capture/ is below main_window/'
    'capture/StillNaming.cpp|#include "support/FakePlatform.h"|no folder support/ in the order'
    'network/Sender.cpp|#include "platform/Clock.h"|folder network/ has no place in the order'
)

for entry in "${cases[@]}"; do
    IFS='|' read -r file line expected <<< "$entry"
    number=$(plant "$file" "$line")
    if output=$(python3 "$check" "$work/src" 2>&1); then
        [ -z "$expected" ] || fail "$file + $line passed; expected: $expected"
    elif [ -z "$expected" ]; then
        fail "$file + $line failed: $output"
    elif [[ $expected == folder* ]]; then
        grep -qF "$expected" <<< "$output" || fail "$file + $line: $output"
    else
        grep -qF "src/$file:$number: includes" <<< "$output" &&
            grep -qF "$expected" <<< "$output" || fail "$file + $line: $output"
    fi
done

# A known include that is mended while it stays on the known list fails the check, so that the
# list only shrinks.
known=$(python3 "$check" "$root/src" |
    sed -n 's/^known, to mend: src\/\([^:]*\):\([0-9]*\): \([^ ]*\) .*/\1 \2 \3/p' | head -n 1)
if [ -n "$known" ]; then
    read -r file number header <<< "$known"
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
    sed -i "${number}d" "$work/src/$file"
    if output=$(python3 "$check" "$work/src" 2>&1); then
        fail "$file without $header passed while it is on the known list"
    else
        grep -qF "src/$file: no longer includes $header" <<< "$output" || fail "$file: $output"
    fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "ok: ${#cases[@]} planted includes judged as the order says"
