#!/bin/bash
# A fuzzing campaign: every target named runs under libFuzzer for the seconds given, all at once,
# one process (one core) each. Usage (from the Makefile's `fuzz` step):
#   scripts/fuzz-campaign.sh BUILD_DIR SECONDS TARGET...
#
# Everything lands in BUILD_DIR/campaign/<target>/: corpus/ (the working corpus: a copy of the
# committed regression corpus, decompressed, plus whatever the campaign finds), findings/ (an
# input that broke a rule, crashed, hung or took too much memory: crash-*, timeout-*, oom-*,
# leak-*), kept/ (the working corpus minimised with -merge=1: what is worth adding to the
# committed corpus) and log. The seeds (real states and settings files from orv_fuzz_seeds,
# sound files written by sox) are in BUILD_DIR/campaign/seeds/<target>/.
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
campaign=$build/campaign
fuzzers=$build/tests/fuzz

declare -A maxLength=([audio_file]=65536 [processor_state]=32768 [settings_file]=32768)

rm -rf "$campaign/seeds" "$campaign/tmp"
mkdir -p "$campaign/seeds/audio_file" "$campaign/tmp"
"$fuzzers/orv_fuzz_seeds" "$campaign/seeds" > /dev/null
rm -rf "$campaign/seeds/settings-scratch"
audio=$campaign/seeds/audio_file
for spec in "wav:-b 16 -c 2" "wav:-b 24 -c 1" "wav:-e floating-point -b 32 -c 2" "aiff:-b 16 -c 2" \
    "flac:-b 16 -c 2" "flac:-b 24 -c 1" "ogg:-c 2" "ogg:-c 1"; do
    format=${spec%%:*}
    options=${spec#*:}
    # shellcheck disable=SC2086
    sox -n -r 44100 $options "$audio/sine-${options// /}.$format" synth 0.05 sine 440
done
for file in "$audio"/*; do mv "$file" "${file%.*}"; done # the target tells the format by the bytes

for target in "$@"; do
    dir=$campaign/$target
    mkdir -p "$dir/corpus" "$dir/findings"
    for file in "$root/tests/fuzz/corpus/$target"/*; do
        name=$(basename "$file")
        case $name in
            *.gz) gzip -dc "$file" > "$dir/corpus/${name%.gz}" ;;
            *) cp "$file" "$dir/corpus/$name" ;;
        esac
    done
done

for target in "$@"; do
    dir=$campaign/$target
    echo "fuzzing $target for $seconds s: $dir/log"
    (cd "$dir" && TMPDIR=$campaign/tmp \
        ASAN_OPTIONS="abort_on_error=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
        "$fuzzers/orv_fuzz_$target" corpus "$campaign/seeds/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len="${maxLength[$target]}" -artifact_prefix=findings/ -print_final_stats=1 \
        > log 2>&1) &
done
wait
status=0

for target in "$@"; do
    dir=$campaign/$target
    rm -rf "$dir/kept"
    mkdir -p "$dir/kept"
    (cd "$dir" && TMPDIR=$campaign/tmp "$fuzzers/orv_fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
        -max_len="${maxLength[$target]}" kept corpus > merge.log 2>&1) || true
    echo "== $target"
    grep -E '^#[0-9]+ +(DONE|INITED)' "$dir/log" | tail -2 || true
    grep -E '^stat::' "$dir/log" || true
    echo "corpus: $(ls "$dir/corpus" | wc -l) inputs; minimised: $(ls "$dir/kept" | wc -l) inputs in $(du -sh "$dir/kept" | cut -f1)"
    echo "findings: $(ls "$dir/findings" | wc -l) $(ls "$dir/findings" | tr '\n' ' ')"
    [ -z "$(ls "$dir/findings")" ] || status=1
done
rm -rf "$campaign/tmp"
exit $status
