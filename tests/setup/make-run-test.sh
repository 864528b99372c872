#!/usr/bin/env bash
# What `make run` and `make test` would do, read from make's dry run (make -n) of the project's
# Makefile: `make run` compiles the application's target alone (with what it links, which the
# build tool adds itself) and then starts that program; `make test` compiles the whole tree.
#   make-run-test.sh SOURCE-DIR APP-TARGET APP-FILE-NAME
set -uo pipefail
source_dir=${1:?usage: make-run-test.sh SOURCE-DIR APP-TARGET APP-FILE-NAME}
app_target=${2:?}
app_file=${3:?}
# Build folders that do not exist, as on a clean clone (the dry run shows the configure step
# too, and creates nothing). ORV_DEPS_CHECKED=1 keeps the install step's lines out of the listing,
# but where the order of the first steps is looked at.
build_dir=$PWD/no-such-build-$$

failed=0
fail() { echo "FAILED: $1"; failed=1; }

# dry_run GOAL [VAR=VALUE...]: the commands make would run for GOAL, one per line
dry_run() {
    make --no-print-directory -n -C "$source_dir" "$1" BUILD_DIR="$build_dir" JOBS=3 ORV_DEPS_CHECKED=1 \
        TSAN_BUILD_DIR="$build_dir-tsan" ASAN_BUILD_DIR="$build_dir-asan" "${@:2}" 2>&1
}

# The compile commands for the main build folder, as "cmake --build DIR ..." lines.
builds_of_main_tree() { grep -E "^cmake --build $build_dir( |$)"; }

run_commands=$(dry_run run) || fail "make -n run failed: $run_commands"
run_builds=$(builds_of_main_tree <<<"$run_commands")
if [[ $(grep -c . <<<"$run_builds") -ne 1 ]]; then
    fail "make run should compile once, with the application's target; it would run:
$run_commands"
else
    read -r -a words <<<"$run_builds"
    targets=()
    for ((i = 0; i < ${#words[@]}; ++i)); do
        case "${words[i]}" in
            --target | -t) targets+=("${words[i + 1]:-}"); ((++i)) ;;
            --target=*) targets+=("${words[i]#--target=}") ;;
        esac
    done
    [[ "${targets[*]}" == "$app_target" ]] \
        || fail "make run should build the target '$app_target' alone, its build command is: $run_builds"
fi
# The program started is the one that target makes, after it is built.
last=$(tail -n 1 <<<"$run_commands")
[[ "$last" == "$build_dir/$app_file"* ]] || fail "make run should end by starting $build_dir/$app_file, it ends with: $last"

# Without a display `make run` stops before it installs or builds anything: the display check is
# the first thing it does. Building and testing need no display, so neither runs the check.
display_check=scripts/check-display.sh
first=$(dry_run run ORV_DEPS_CHECKED= | head -n 1)
[[ "$first" == *"$display_check"* ]] \
    || fail "make run should check the display before anything else, it starts with: $first"
for goal in build test; do
    if dry_run "$goal" ORV_DEPS_CHECKED= | grep -qF "$display_check"; then
        fail "make $goal checks for a display, which building and testing do not need"
    fi
done

# make test compiles everything: the test suites and the benchmark are no target of their own.
test_commands=$(dry_run test) || fail "make -n test failed: $test_commands"
test_builds=$(builds_of_main_tree <<<"$test_commands")
if [[ -z "$test_builds" ]] || grep -qE -- "(--target|-t )" <<<"$test_builds"; then
    fail "make test should compile the whole main tree, its build commands are:
$test_builds"
fi

[[ $failed -eq 0 ]] && echo "make run checks the display first and builds $app_target alone; make test builds everything"
exit $failed
