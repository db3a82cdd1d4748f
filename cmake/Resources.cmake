# The editor's fonts and textures are made at build time from open sources and embedded into the
# plug-in as binary data (target VE1Resources, header "BinaryData.h", namespace BinaryData):
#  - Inter-Regular.ttf and Inter-Bold.ttf: Debian's variable Inter (package fonts-inter-variable)
#    instanced at weight 400 and 700 with fontTools, plus the two triangle glyphs the editor uses;
#  - eight PNG textures from our own deterministic generator.
# The system interpreter, where apt installs python3-fonttools (a user's own Python earlier on PATH
# usually lacks it).
find_program(VE1_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VE1_PYTHON)
    find_program(VE1_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND "${VE1_PYTHON}" -c "import fontTools.varLib.instancer"
    RESULT_VARIABLE VE1_FONTTOOLS_MISSING OUTPUT_QUIET ERROR_QUIET)
if(VE1_FONTTOOLS_MISSING)
    message(FATAL_ERROR "${VE1_PYTHON} cannot import fontTools: install python3-fonttools (scripts/setup.sh)")
endif()

find_file(VE1_INTER_VARIABLE_FONT
    NAMES Inter-roman.var.ttf InterVariable.ttf
    PATHS /usr/share/fonts/truetype/inter-vf /usr/share/fonts/truetype/inter
    NO_DEFAULT_PATH)
if(NOT VE1_INTER_VARIABLE_FONT)
    message(FATAL_ERROR "The variable Inter font was not found: install fonts-inter-variable (scripts/setup.sh)")
endif()

set(VE1_RESOURCE_DIR "${CMAKE_BINARY_DIR}/resources")

set(VE1_FONT_FILES
    "${VE1_RESOURCE_DIR}/Inter-Regular.ttf"
    "${VE1_RESOURCE_DIR}/Inter-Bold.ttf")
add_custom_command(
    OUTPUT ${VE1_FONT_FILES}
    COMMAND "${VE1_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_fonts.py"
            "${VE1_INTER_VARIABLE_FONT}" "${VE1_RESOURCE_DIR}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_fonts.py" "${VE1_INTER_VARIABLE_FONT}"
    COMMENT "Making the Inter Regular and Bold fonts"
    VERBATIM)

set(VE1_TEXTURE_NAMES
    tex_brushed_dark.png tex_brand_band.png tex_noise_overlay.png tex_anodized_dark.png
    tex_spun_metal.png tex_header_brushed.png tex_panel_anodized_v2.png tex_knob_cap.png)
set(VE1_TEXTURE_FILES "")
foreach(name IN LISTS VE1_TEXTURE_NAMES)
    list(APPEND VE1_TEXTURE_FILES "${VE1_RESOURCE_DIR}/${name}")
endforeach()
add_custom_command(
    OUTPUT ${VE1_TEXTURE_FILES}
    COMMAND "${VE1_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_textures.py" "${VE1_RESOURCE_DIR}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_textures.py"
    COMMENT "Making the editor's textures"
    VERBATIM)

# juce_add_binary_data wants its files to exist at configure time: make them now when missing (the
# commands above keep them current at build time).
foreach(generated IN LISTS VE1_FONT_FILES VE1_TEXTURE_FILES)
    if(NOT EXISTS "${generated}")
        set(VE1_RESOURCES_MISSING TRUE)
    endif()
endforeach()
if(VE1_RESOURCES_MISSING)
    message(STATUS "Making the editor's fonts and textures")
    execute_process(COMMAND "${VE1_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_fonts.py"
                            "${VE1_INTER_VARIABLE_FONT}" "${VE1_RESOURCE_DIR}"
                    RESULT_VARIABLE VE1_FONTS_FAILED)
    execute_process(COMMAND "${VE1_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_textures.py" "${VE1_RESOURCE_DIR}"
                    RESULT_VARIABLE VE1_TEXTURES_FAILED)
    if(VE1_FONTS_FAILED OR VE1_TEXTURES_FAILED)
        message(FATAL_ERROR "Making the editor's resources failed")
    endif()
endif()

juce_add_binary_data(VE1Resources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${VE1_FONT_FILES} ${VE1_TEXTURE_FILES})
set_target_properties(VE1Resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
