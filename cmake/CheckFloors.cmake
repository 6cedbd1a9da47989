# Fails when a source file includes a header from a floor above its own, or when a floor that must
# stay free of windows and plug-in hosting includes a JUCE module that brings them.
#
# The house stands in floors, each using only those below it:
#   core/ (ground floor) < engine/ < services/ < core/processor/ < editor/ < plugin/, platform/ beside.
#
# Run as: cmake -DSOURCE_DIR=<repository root> -DSTAMP=<file to touch> -P CheckFloors.cmake

cmake_minimum_required(VERSION 3.22)

set(floors ground engine services processor editor plugin platform)

# The project folders each floor may include from.
set(allowed_ground    "core" "platform")
set(allowed_engine    "core" "engine" "platform")
set(allowed_services  "core" "engine" "services" "platform")
set(allowed_processor "core" "engine" "services" "core/processor" "platform")
set(allowed_editor    "core" "engine" "services" "core/processor" "editor" "resources" "platform")
set(allowed_plugin    "core" "engine" "services" "core/processor" "editor" "resources" "plugin" "platform")
set(allowed_platform  "platform")

# JUCE modules that bring windows, graphics, audio devices or plug-in hosting.
set(gui_modules juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_processors
                juce_audio_utils juce_opengl juce_audio_plugin_client)
set(gui_free_floors ground engine services platform)

function(floor_of relative out)
    if(relative MATCHES "^core/processor/")
        set(${out} processor PARENT_SCOPE)
    elseif(relative MATCHES "^core/")
        set(${out} ground PARENT_SCOPE)
    elseif(relative MATCHES "^(engine|services|editor|plugin|platform)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/core/*.h" "${SOURCE_DIR}/core/*.cpp"
    "${SOURCE_DIR}/engine/*.h" "${SOURCE_DIR}/engine/*.cpp"
    "${SOURCE_DIR}/services/*.h" "${SOURCE_DIR}/services/*.cpp"
    "${SOURCE_DIR}/editor/*.h" "${SOURCE_DIR}/editor/*.cpp"
    "${SOURCE_DIR}/plugin/*.h" "${SOURCE_DIR}/plugin/*.cpp"
    "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp")

set(violations "")

foreach(source IN LISTS sources)
    floor_of("${source}" floor)
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")

    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")

        if(floor IN_LIST gui_free_floors)
            foreach(module IN LISTS gui_modules)
                if(included MATCHES "^${module}/")
                    list(APPEND violations "${source}: includes ${included} (no window or plug-in module on this floor)")
                endif()
            endforeach()
        endif()

        floor_of("${included}" included_floor)

        if(included_floor STREQUAL "")
            continue()
        endif()

        set(permitted FALSE)

        foreach(folder IN LISTS allowed_${floor})
            if(folder STREQUAL "core")
                if(included_floor STREQUAL "ground")
                    set(permitted TRUE)
                endif()
            elseif(folder STREQUAL "core/processor")
                if(included_floor STREQUAL "processor")
                    set(permitted TRUE)
                endif()
            elseif(included MATCHES "^${folder}/")
                set(permitted TRUE)
            endif()
        endforeach()

        if(NOT permitted)
            list(APPEND violations "${source}: includes ${included}, a floor above its own")
        endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " message)
    message(FATAL_ERROR "Includes that run upward through the floors:\n  ${message}")
endif()

file(TOUCH "${STAMP}")
