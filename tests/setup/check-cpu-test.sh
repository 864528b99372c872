#!/usr/bin/env bash
# The processor check (scripts/check-cpu.sh) on the flag lists of real processors, as Linux
# prints them in /proc/cpuinfo: supported ones pass silently, older ones stop with exit status 1
# and a message naming exactly the missing flags and the way to build anyway.
#   check-cpu-test.sh PATH/TO/check-cpu.sh
set -uo pipefail
check=${1:?usage: check-cpu-test.sh PATH/TO/check-cpu.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

base="fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr sse sse2 ht syscall nx lm constant_tsc rep_good nopl pni pclmulqdq ssse3 cx16 sse4_1 sse4_2 x2apic popcnt aes"
haswell="$base dtes64 monitor fma pcid movbe tsc_deadline_timer xsave avx f16c rdrand lahf_lm abm fsgsbase bmi1 avx2 smep bmi2 erms invpcid xsaveopt arat"
# The machines the project builds on: a virtual AMD EPYC whose list has avx512 but no "abm".
epyc_vm="$base fma movbe xsave avx f16c rdrand hypervisor lahf_lm cr8_legacy misalignsse 3dnowprefetch topoext pti        vmmcall bmi1 avx2 bmi2 erms avx512f avx512dq adx avx512ifma xsaveopt xsavec xgetbv1"
ivy_bridge="$base dtes64 monitor pcid tsc_deadline_timer xsave avx f16c rdrand lahf_lm fsgsbase smep erms xsaveopt arat"
sandy_bridge="$base dtes64 monitor pcid tsc_deadline_timer xsave avx lahf_lm xsaveopt arat"
# Bulldozer has AMD's own four-operand fma4 and xop, not fma.
bulldozer="$base monitor xsave avx lahf_lm cmp_legacy svm extapic cr8_legacy abm sse4a misalignsse 3dnowprefetch xop fma4 topoext"
piledriver="$base monitor fma xsave avx f16c lahf_lm cmp_legacy svm abm sse4a xop fma4 tbm topoext bmi1"
nehalem="$base dtes64 monitor lahf_lm arat"
# A Haswell booted with "noxsave": Linux takes away xsave and everything that needs it.
haswell_noxsave="$base dtes64 monitor pcid movbe tsc_deadline_timer rdrand lahf_lm abm fsgsbase bmi1 smep bmi2 erms invpcid arat"

passed=0
failed=0
fail() { echo "FAILED: $1"; failed=$((failed + 1)); }

# run CPUINFO-FILE [VAR=VALUE...]: runs the check, sets status and output
run() {
    local file=$1
    shift
    output=$(env "$@" sh "$check" "$file" 2>&1)
    status=$?
}

cpuinfo() { # cpuinfo NAME FLAGS: a two-processor /proc/cpuinfo with the same flags, like Linux's
    local file="$scratch/$1"
    for n in 0 1; do
        printf 'processor\t: %s\nvendor_id\t: GenuineIntel\nmodel name\t: test\nflags\t\t: %s\nvmx flags\t: vnmi ept\nbugs\t\t: spectre_v1\n\n' "$n" "$2"
    done > "$file"
    echo "$file"
}

# name | flags | missing ("" = supported)
while IFS='|' read -r name flags missing; do
    [[ -z "$name" ]] && continue
    run "$(cpuinfo "$name" "${!flags}")"
    if [[ -z "$missing" ]]; then
        if [[ $status -ne 0 || -n "$output" ]]; then
            fail "$name: expected silent success, got status $status: $output"; continue
        fi
    else
        if [[ $status -ne 1 ]]; then fail "$name: expected status 1, got $status: $output"; continue; fi
        if [[ "$output" != *"It lacks: $missing"$'\n'* ]]; then
            fail "$name: expected to name exactly '$missing', got: $output"; continue
        fi
        if [[ "$output" != *"ORV_CPU_CHECK=0"* || "$output" != *"Illegal instruction"* ]]; then
            fail "$name: message does not say why or how to build anyway: $output"; continue
        fi
    fi
    passed=$((passed + 1))
done <<'EOF'
haswell|haswell|
epyc-vm-without-abm|epyc_vm|
ivy-bridge|ivy_bridge|avx2 bmi1 bmi2 fma movbe
sandy-bridge|sandy_bridge|avx2 bmi1 bmi2 f16c fma movbe
bulldozer-fma4-only|bulldozer|avx2 bmi1 bmi2 f16c fma movbe
piledriver|piledriver|avx2 bmi2 movbe
nehalem|nehalem|avx avx2 bmi1 bmi2 f16c fma movbe xsave
haswell-noxsave|haswell_noxsave|avx avx2 f16c fma xsave
EOF

# Each needed flag on its own: a Haswell without just that one flag is refused, naming it.
for flag in avx avx2 bmi1 bmi2 f16c fma movbe xsave; do
    without=" $haswell "
    without=${without/ $flag / }
    run "$(cpuinfo "without-$flag" "$without")"
    if [[ $status -eq 1 && "$output" == *"It lacks: $flag"$'\n'* ]]; then
        passed=$((passed + 1))
    else
        fail "haswell without $flag: status $status: $output"
    fi
done

# Building for another machine: the override lets an old processor through, with a note.
for value in 0 OFF off no false; do
    run "$(cpuinfo ivy "$ivy_bridge")" ORV_CPU_CHECK="$value"
    if [[ $status -eq 0 && "$output" == *"skipped"* && "$output" != *"lacks"* ]]; then
        passed=$((passed + 1))
    else
        fail "ORV_CPU_CHECK=$value: status $status: $output"
    fi
done
run "$(cpuinfo ivy "$ivy_bridge")" ORV_CPU_CHECK=1
if [[ $status -eq 1 ]]; then passed=$((passed + 1)); else fail "ORV_CPU_CHECK=1 let an Ivy Bridge through"; fi

# Flags that cannot be read: a warning, and the build goes on (we refuse only what we know).
printf 'processor\t: 0\nFeatures\t: fp asimd evtstrm aes crc32\n' > "$scratch/arm"
for file in "$scratch/arm" "$scratch/does-not-exist"; do
    run "$file"
    if [[ $status -eq 0 && "$output" == *"warning"*"cannot tell"* ]]; then
        passed=$((passed + 1))
    else
        fail "$file: expected a warning and status 0, got $status: $output"
    fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
