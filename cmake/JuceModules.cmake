# JUCE as static libraries of the project's own, so that each module is compiled exactly once and a
# floor links only the modules it may use.

# The JUCE settings shared by every target that compiles JUCE code or includes its headers.
add_library(vantil_juce_config INTERFACE)
target_compile_definitions(vantil_juce_config INTERFACE
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_link_libraries(vantil_juce_config INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

set(VANTIL_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp
    juce_cryptography juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices
    juce_audio_processors juce_audio_utils)

# A static library compiling the named JUCE modules and nothing else. JUCE's module targets bring the
# modules they depend on with them; those are left to the library that compiles them, so that no
# module is compiled twice. The library passes on the modules' headers, definitions and system
# libraries to whatever links it.
function(vantil_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name} PUBLIC vantil_juce_config)

    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)

        foreach(other IN LISTS VANTIL_JUCE_MODULES)
            list(REMOVE_ITEM libraries ${other} juce::${other})
        endforeach()

        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PUBLIC ${definitions})
        target_include_directories(${name} PUBLIC ${includes})

        if(libraries)
            target_link_libraries(${name} PUBLIC ${libraries})
        endif()
    endforeach()
endfunction()
