# Flags for Orvanel's own sources (JUCE's modules keep their own).
# Floating point: no contraction, so formulas round exactly where written; hardware
# FMA so that the explicit std::fma calls are single instructions. Never fast-math.
add_library(orv_compile_options INTERFACE)
target_compile_options(orv_compile_options INTERFACE
    -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_compile_options(orv_compile_options INTERFACE -march=x86-64-v3)
    # On an older processor every program would die with "Illegal instruction": stop here with
    # a message naming what is missing. OFF (or ORV_CPU_CHECK=0 in the environment) builds
    # anyway, for a newer machine than this one.
    option(ORV_CPU_CHECK "Stop when this processor cannot run x86-64-v3 code" ON)
    if(ORV_CPU_CHECK AND NOT CMAKE_CROSSCOMPILING)
        # Its message goes straight to the terminal, as written (CMake would re-wrap it).
        execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-cpu.sh
            RESULT_VARIABLE _orv_cpu_status)
        if(NOT _orv_cpu_status EQUAL 0)
            message(FATAL_ERROR "This processor cannot run what would be built here (see above).")
        endif()
    endif()
endif()

# The sanitizers: our code gets all that ORV_SANITIZE names (through orv_compile_options, which
# every target of ours links); JUCE's modules get the same less UndefinedBehaviorSanitizer
# (orv_sanitize_juce): ThreadSanitizer and AddressSanitizer must see JUCE's memory accesses,
# while the undefined-behaviour checks are for our code, not for idioms in JUCE's.
# Line tables only (-g1) in the sanitizer trees, and -O1 for JUCE's modules there: the checks are
# the same, their reports name functions, files and lines all the same, and the instrumented
# build takes a fraction of the time and disk of -O2 -g. Our code keeps the build type's
# optimisation, so the suites run at the speed they do in the main tree.
add_library(orv_sanitize INTERFACE)
add_library(orv_sanitize_juce INTERFACE)
if(ORV_SANITIZE)
    string(REPLACE ";" "," _orv_san "${ORV_SANITIZE}")
    target_compile_options(orv_sanitize INTERFACE
        -fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all -g1)
    target_link_options(orv_sanitize INTERFACE -fsanitize=${_orv_san})
    set(_orv_san_juce ${ORV_SANITIZE})
    # A fuzzing tree (fuzzer-no-link) checks JUCE's modules for undefined behaviour as well: the
    # untrusted bytes reach JUCE's parsers and readers first, and a finding there counts. Less
    # one idiom: JUCE's FLAC reader scales every sample by a left shift, negative ones too,
    # which C++17 leaves undefined but every compiler (and C++20) gives as two's complement.
    if(NOT "fuzzer-no-link" IN_LIST ORV_SANITIZE)
        list(REMOVE_ITEM _orv_san_juce undefined)
    endif()
    if(_orv_san_juce)
        string(REPLACE ";" "," _orv_san_juce "${_orv_san_juce}")
        target_compile_options(orv_sanitize_juce INTERFACE -fsanitize=${_orv_san_juce} -fno-omit-frame-pointer)
    endif()
    if("fuzzer-no-link" IN_LIST ORV_SANITIZE)
        target_compile_options(orv_sanitize_juce INTERFACE -fno-sanitize-recover=all -fno-sanitize=shift-base)
    endif()
    target_compile_options(orv_sanitize_juce INTERFACE -O1 -g1)
endif()
target_link_libraries(orv_compile_options INTERFACE orv_sanitize)
