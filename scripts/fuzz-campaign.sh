#!/bin/bash
# A fuzzing campaign: every target named runs under libFuzzer for the seconds given, all at once,
# one process on one core each. Usage (from the Makefile's `fuzz` step):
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
    # The committed inputs that fit the length the campaign mutates: the larger ones (deep
    # nesting, floods, long files) are replayed by the tests, and cut short they are only
    # inputs that take long.
    for file in "$root/tests/fuzz/corpus/$target"/*; do
        case $file in
            *.gz) [ "$(gzip -dc "$file" | wc -c)" -gt "${maxLength[$target]}" ] ||
                gzip -dc "$file" > "$dir/corpus/$(basename "${file%.gz}")" ;;
            *) [ "$(wc -c < "$file")" -gt "${maxLength[$target]}" ] || cp "$file" "$dir/corpus/" ;;
        esac
    done
done

# Each target on a core of its own (taskset): the processor's worker threads render on that core
# too, so that a campaign takes one core a target however many threads the processor starts.
# libFuzzer stops at its first finding; it is then started again on the same corpus for the time
# that is left, so that one finding does not end the campaign.
fuzz() {
    local target=$1 core=$2 dir=$campaign/$1
    local end=$((SECONDS + seconds)) runs=0
    : > "$dir/log"
    while [ $((end - SECONDS)) -gt 5 ]; do
        runs=$((runs + 1))
        echo "=== run $runs, $((end - SECONDS)) s left" >> "$dir/log"
        (cd "$dir" && TMPDIR=$campaign/tmp \
            ASAN_OPTIONS="abort_on_error=1:${ASAN_OPTIONS:-}" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
            LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan-suppressions.txt:${LSAN_OPTIONS:-}" \
            taskset -c "$core" "$fuzzers/orv_fuzz_$target" corpus "$campaign/seeds/$target" \
            -max_total_time=$((end - SECONDS)) -timeout=10 -rss_limit_mb=2048 -max_len="${maxLength[$target]}" \
            -artifact_prefix=findings/ -print_final_stats=1 >> log 2>&1) || true
    done
}

cores=$(nproc)
core=0
for target in "$@"; do
    echo "fuzzing $target for $seconds s on core $core: $campaign/$target/log"
    fuzz "$target" "$core" &
    core=$(((core + 1) % cores))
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
    if ! grep -E '^#[0-9]+\s+DONE' "$dir/log" | tail -1; then
        tail -20 "$dir/log"
        status=1
    fi
    # A run that stops at a finding prints its statistics twice: each run's last count counts.
    echo "runs: $(grep -c '^=== run' "$dir/log"); executed: $(awk '/^=== run/ {n += last; last = 0}
        /^stat::number_of_executed_units/ {last = $2} END {print n + last}' "$dir/log")"
    echo "corpus: $(ls "$dir/corpus" | wc -l) inputs; minimised: $(ls "$dir/kept" | wc -l) inputs in $(du -sh "$dir/kept" | cut -f1)"
    echo "findings: $(ls "$dir/findings" | wc -l) $(ls "$dir/findings" | tr '\n' ' ')"
    [ -z "$(ls "$dir/findings")" ] || status=1
done
rm -rf "$campaign/tmp"
exit $status
