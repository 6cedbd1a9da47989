# The framework's VST3 wrapper, mended where it trusts what a host hands back. The patches in
# cmake/patches/ (each says in its header what it mends and why) are applied at configure time to a
# copy of the plug-in client module in the build tree, and the VST3 bundle compiles that copy; the
# installed framework is left as it is.

# In the order they apply: each may mend lines that an earlier one wrote.
set(VANTIL_JUCE_PATCHES
    ${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-private-data-size.patch
    ${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-private-data-reader.patch)

set(VANTIL_PATCHED_JUCE_MODULES_DIR ${CMAKE_BINARY_DIR}/patched_juce_modules)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTIL_JUCE_PATCHES})

# The copy is made again only when a patch or the installed module changes, so that configuring
# again does not rebuild the wrapper. A change to the installed module (an upgraded framework package)
# makes the build configure again, as a change to a patch does, so that the copy never lags behind it.
function(_vantil_make_patched_module module)
    set(copy ${VANTIL_PATCHED_JUCE_MODULES_DIR}/${module})
    set(stamp ${copy}.stamp)

    file(GLOB_RECURSE originals CONFIGURE_DEPENDS ${JUCE_MODULES_DIR}/${module}/*)
    list(SORT originals)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${originals})

    set(fingerprint "")
    foreach(file IN LISTS originals VANTIL_JUCE_PATCHES)
        file(SHA256 ${file} hash)
        string(APPEND fingerprint "${file} ${hash}\n")
    endforeach()

    if(EXISTS ${stamp})
        file(READ ${stamp} madeFrom)
        if(madeFrom STREQUAL fingerprint)
            return()
        endif()
    endif()

    find_program(VANTIL_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE ${copy} ${stamp})
    file(COPY ${JUCE_MODULES_DIR}/${module} DESTINATION ${VANTIL_PATCHED_JUCE_MODULES_DIR})

    # No fuzz: a patch whose context has moved on in the installed module fails here, instead of
    # landing on lines that only look like the ones it was written for.
    foreach(patch IN LISTS VANTIL_JUCE_PATCHES)
        execute_process(
            COMMAND ${VANTIL_PATCH_PROGRAM} --batch --forward --silent --fuzz=0 -p1 -i ${patch}
            WORKING_DIRECTORY ${VANTIL_PATCHED_JUCE_MODULES_DIR}
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to ${JUCE_MODULES_DIR}/${module}:\n${output}")
        endif()
    endforeach()

    file(WRITE ${stamp} "${fingerprint}")
endfunction()

# Makes the plug-in's VST3 target compile the patched copy of the plug-in client module instead of
# the installed one: its sources, and its headers ahead of the installed ones, so that the copy's
# headers and the installed module's are never both included.
function(vantil_use_patched_vst3_wrapper plugin)
    set(module juce_audio_plugin_client)
    _vantil_make_patched_module(${module})

    get_target_property(sources ${module}_VST3 INTERFACE_SOURCES)
    set(patchedSources "")
    foreach(source IN LISTS sources)
        string(REPLACE "${JUCE_MODULES_DIR}/${module}/" "${VANTIL_PATCHED_JUCE_MODULES_DIR}/${module}/" source "${source}")
        list(APPEND patchedSources "${source}")
    endforeach()

    set_target_properties(${module}_VST3 PROPERTIES INTERFACE_SOURCES "${patchedSources}")
    target_include_directories(${plugin}_VST3 BEFORE PRIVATE ${VANTIL_PATCHED_JUCE_MODULES_DIR})
endfunction()
