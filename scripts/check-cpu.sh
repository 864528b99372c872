#!/bin/sh
# Tells, before anything is installed or built, whether this processor can run Orvanel.
# Our code is compiled for x86-64-v3 (cmake/OrvCompileOptions.cmake); on an older processor the
# programs would die with "Illegal instruction" and no word why, so we stop first and name
# what is missing.
#
#   check-cpu.sh [CPUINFO]   reads the "flags" line of CPUINFO (default /proc/cpuinfo)
#
# Exit status 1 with a message when a needed flag is missing; 0 otherwise, also when the flags
# cannot be read (with a warning: we only refuse what we know will not run).
# ORV_CPU_CHECK=0 skips the check, for building here what is meant to run on another machine.
# Needs only sh and uname, both on every Debian system: it runs before the install step.

# The x86-64-v3 additions, named as /proc/cpuinfo names them. xsave stands for the operating
# system's support of the AVX registers: Linux removes avx and xsave from the list without it.
# lzcnt ("abm") is left out on purpose: every processor with avx2 has it, and some virtual
# machines leave "abm" out of the list while the instruction works.
needed="avx avx2 bmi1 bmi2 f16c fma movbe xsave"

case "${ORV_CPU_CHECK:-1}" in
    0 | [Oo][Ff][Ff] | [Nn][Oo] | [Ff][Aa][Ll][Ss][Ee])
        echo "check-cpu: skipped (ORV_CPU_CHECK=$ORV_CPU_CHECK); the programs built here need an x86-64-v3 processor to run." >&2
        exit 0 ;;
esac

cpuinfo=${1:-/proc/cpuinfo}
if [ -z "$1" ]; then
    # Other architectures are compiled without -march, so there is nothing to check.
    case "$(uname -m)" in
        x86_64 | amd64) ;;
        *) exit 0 ;;
    esac
fi

# The flags as " word word ... ", so that a flag matches only as a whole word below.
flags=
found=no
if [ -r "$cpuinfo" ]; then
    set -f
    while IFS= read -r line; do
        case "$line" in
            flags*:*)
                found=yes
                flags=" "
                for word in ${line#*:}; do flags="$flags$word "; done
                break ;;
        esac
    done < "$cpuinfo"
    set +f
fi
if [ "$found" = no ]; then
    echo "check-cpu: warning: no processor flags in $cpuinfo; cannot tell whether this processor has AVX2, FMA and BMI2, which Orvanel needs." >&2
    exit 0
fi

# Whole words only: "fma4" is not "fma", "avx512f" is not "avx".
missing=
for flag in $needed; do
    case "$flags" in
        *" $flag "*) ;;
        *) missing="$missing $flag" ;;
    esac
done
[ -z "$missing" ] && exit 0

{
    echo "check-cpu: this processor cannot run Orvanel. It lacks:$missing"
    echo "Orvanel is built for x86-64-v3 processors (AVX2, FMA, BMI1/2, F16C, MOVBE): Intel Core and Xeon"
    echo "since Haswell (2013), AMD since Excavator (2015), every Ryzen and EPYC. On this one its programs"
    echo "would stop with \"Illegal instruction\". To build here for another, newer machine, set"
    echo "ORV_CPU_CHECK=0 (make ... ORV_CPU_CHECK=0, or cmake -DORV_CPU_CHECK=OFF)."
} >&2
exit 1
