# Flags for Orvanel's own sources (JUCE's modules keep their own).
# Floating point: no contraction, so formulas round exactly where written; hardware
# FMA so that the explicit std::fma calls are single instructions. Never fast-math.
add_library(orv_compile_options INTERFACE)
target_compile_options(orv_compile_options INTERFACE
    -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_compile_options(orv_compile_options INTERFACE -march=x86-64-v3)
endif()

add_library(orv_sanitize INTERFACE)
if(ORV_SANITIZE)
    string(REPLACE ";" "," _orv_san "${ORV_SANITIZE}")
    target_compile_options(orv_sanitize INTERFACE -fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(orv_sanitize INTERFACE -fsanitize=${_orv_san})
endif()
