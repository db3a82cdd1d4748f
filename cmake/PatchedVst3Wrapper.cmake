# The framework's VST3 wrapper is compiled from a patched copy in the build tree: the package's own
# file stays as it is, and a fresh clone needs nothing but the patch program. The patch
# (cmake/patches/juce-vst3-wrapper-state.patch) touches only the wrapper's reading of a saved state.
# Include after juce_add_plugin.

set(_ve1_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_ve1_wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-wrapper-state.patch")
set(_ve1_patched_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client")
set(_ve1_staging_dir "${CMAKE_BINARY_DIR}/juce-patched/staging")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_ve1_wrapper_patch}" "${_ve1_client_dir}/VST3/juce_VST3_Wrapper.cpp")

if(NOT VE1_PATCH_PROGRAM)
    # Git for Windows brings the patch program beside git.
    find_program(VE1_GIT_PROGRAM git)
    set(_ve1_patch_hints "")
    if(VE1_GIT_PROGRAM)
        get_filename_component(_ve1_git_dir "${VE1_GIT_PROGRAM}" DIRECTORY)
        list(APPEND _ve1_patch_hints "${_ve1_git_dir}/../usr/bin")
    endif()
    find_program(VE1_PATCH_PROGRAM patch HINTS ${_ve1_patch_hints})
endif()
if(NOT VE1_PATCH_PROGRAM)
    message(FATAL_ERROR "The build patches the framework's VST3 wrapper and needs the patch program")
endif()

file(REMOVE_RECURSE "${_ve1_staging_dir}")
file(MAKE_DIRECTORY "${_ve1_staging_dir}/VST3")
file(COPY "${_ve1_client_dir}/VST3/juce_VST3_Wrapper.cpp" DESTINATION "${_ve1_staging_dir}/VST3")
execute_process(
    COMMAND "${VE1_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch --input "${_ve1_wrapper_patch}"
    WORKING_DIRECTORY "${_ve1_staging_dir}"
    RESULT_VARIABLE _ve1_patch_result
    OUTPUT_VARIABLE _ve1_patch_output
    ERROR_VARIABLE _ve1_patch_output)
if(NOT _ve1_patch_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch does not apply to ${_ve1_client_dir}:\n${_ve1_patch_output}")
endif()

# Copied only when changed, so that a new configure does not rebuild the wrapper.
file(COPY "${_ve1_client_dir}/utility" DESTINATION "${_ve1_patched_dir}")
file(COPY "${_ve1_client_dir}/juce_audio_plugin_client_VST3.cpp" DESTINATION "${_ve1_patched_dir}")
file(MAKE_DIRECTORY "${_ve1_patched_dir}/VST3")
file(COPY_FILE "${_ve1_staging_dir}/VST3/juce_VST3_Wrapper.cpp" "${_ve1_patched_dir}/VST3/juce_VST3_Wrapper.cpp" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${_ve1_staging_dir}")

# The plug-in's VST3 target takes the wrapper from the framework's VST3 client library: point that
# library at the patched copy.
get_target_property(_ve1_wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _ve1_wrapper_sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$" "${_ve1_patched_dir}/juce_audio_plugin_client_VST3.cpp")
if(NOT _ve1_wrapper_sources MATCHES "juce-patched")
    message(FATAL_ERROR "The framework's VST3 client library holds no juce_audio_plugin_client_VST3.cpp to replace")
endif()
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_ve1_wrapper_sources}")
