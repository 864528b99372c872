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

add_library(orv_sanitize INTERFACE)
if(ORV_SANITIZE)
    string(REPLACE ";" "," _orv_san "${ORV_SANITIZE}")
    target_compile_options(orv_sanitize INTERFACE -fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(orv_sanitize INTERFACE -fsanitize=${_orv_san})
endif()
