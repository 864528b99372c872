# JUCE's modules are compiled from Debian's package as they stand, but for a few files whose faults
# the program cannot avoid from its side. Each such file is compiled from a copy of our own with a
# minimal patch kept in juce-patches/<module>/<file>.patch; the installed JUCE is never touched.
#
# A module is one source (<module>.cpp) that includes its files by relative path, so the copy of
# that source goes next to the patched files in the build tree: its quoted includes find the
# patched copies first (the includer's folder comes first) and the module's other files through
# -iquote on the installed module. The module's targets then list the copy instead of the source.
#
#   orv_patch_juce_file(<module> <file relative to the module folder>)
# Call it in the folder whose targets compile the module (source properties are per folder).
find_program(ORV_PATCH_PROGRAM patch REQUIRED)

function(orv_patch_juce_file module file)
    get_target_property(_modules_path juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(_installed ${_modules_path}/${module})
    set(_copy ${CMAKE_BINARY_DIR}/juce-patched/${module})
    set(_patch ${PROJECT_SOURCE_DIR}/juce-patches/${module}/${file}.patch)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_patch} ${_installed}/${file})

    get_filename_component(_folder ${_copy}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${_folder})
    execute_process(
        COMMAND ${ORV_PATCH_PROGRAM} --quiet --force --output=${_copy}/${file}.new
                ${_installed}/${file} ${_patch}
        RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "juce-patches/${module}/${file}.patch does not apply to ${_installed}/${file}: "
                            "this JUCE is not the one the patch was made for.")
    endif()
    # Written only when it changed, so that a new configure does not recompile the module.
    file(COPY_FILE ${_copy}/${file}.new ${_copy}/${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${_copy}/${file}.new)

    set(_source ${_installed}/${module}.cpp)
    set(_copied_source ${_copy}/${module}.cpp)
    configure_file(${_source} ${_copied_source} COPYONLY)
    set_source_files_properties(${_copied_source} PROPERTIES COMPILE_OPTIONS "-iquote;${_installed}")

    foreach(_property INTERFACE_SOURCES INTERFACE_JUCE_MODULE_SOURCES)
        get_target_property(_sources juce::${module} ${_property})
        list(TRANSFORM _sources REPLACE "^${_source}$" "${_copied_source}")
        set_property(TARGET ${module} PROPERTY ${_property} ${_sources})
    endforeach()
endfunction()
