# Checks how the build keeps its patched copy of the framework's plug-in client module
# (cmake/PatchedJuceModules.cmake), on a small project of its own over a copy of the installed module
# that it can change: a file that the module gains or that changes makes the build configure again
# and remake the copy, and a patch whose context no longer matches the module exactly fails the
# configure instead of landing with fuzz.
#
# Run as: cmake -DSOURCE_DIR=<repository root> -DJUCE_MODULES_DIR=<installed modules>
#               -DWORK_ROOT=<folder for scratch files> -DGENERATOR=<generator>
#               -DMAKE_PROGRAM=<its build program> -P patched_wrapper_copy.cmake

cmake_minimum_required(VERSION 3.22)

set(module juce_audio_plugin_client)
set(wrapper ${module}/VST3/juce_VST3_Wrapper.cpp)

# A folder of its own, since ctest may run this beside other tests.
string(RANDOM LENGTH 12 suffix)
set(work ${WORK_ROOT}/patched_wrapper_copy_${suffix})
set(modules ${work}/modules)
set(project ${work}/project)
set(build ${work}/build)
set(copy ${build}/patched_juce_modules/${wrapper})

function(fail message)
    message(FATAL_ERROR "${message} (scratch files kept in ${work})")
endfunction()

function(run_build out_result out_output)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${work})
file(COPY ${JUCE_MODULES_DIR}/${module} DESTINATION ${modules})
file(WRITE ${project}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.22)
project(PatchedWrapperCopy NONE)
set(JUCE_MODULES_DIR ${modules})
include(${SOURCE_DIR}/cmake/PatchedJuceModules.cmake)
_vantil_make_patched_module(${module})
")

# The first configure makes the patched copy.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${build} -G ${GENERATOR}
                        -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    fail("the first configure failed:\n${output}")
endif()
file(SHA256 ${modules}/${wrapper} installedHash)
file(SHA256 ${copy} copyHash)
if(copyHash STREQUAL installedHash)
    fail("the first configure left the wrapper unpatched")
endif()

# A file that the module gains, and a module file that changes (here, a line added at the end of the
# wrapper, away from every patch), each reach the copy with the next build, without configuring by hand.
set(addedFile ${module}/utility/juce_AddedByTheNextPackage.h)
file(WRITE ${modules}/${addedFile} "#pragma once\r\n")
run_build(result output)
if(NOT result EQUAL 0)
    fail("the build after a file was added to the module failed:\n${output}")
endif()
if(NOT EXISTS ${build}/patched_juce_modules/${addedFile})
    fail("the build did not remake the copy after the installed module gained a file:\n${output}")
endif()

set(addedLine "// A line the framework's next package adds.")
file(APPEND ${modules}/${wrapper} "${addedLine}\r\n")
run_build(result output)
if(NOT result EQUAL 0)
    fail("the build after a module change failed:\n${output}")
endif()
file(READ ${copy} copied)
string(FIND "${copied}" "${addedLine}" found)
if(NOT found GREATER -1)
    fail("the build did not remake the copy after the installed wrapper changed:\n${output}")
endif()

# A module whose lines around a patch have changed: the first context line of the first patch's
# first hunk gains a comment. A patch program allowed fuzz would still apply that hunk.
file(GLOB patches ${SOURCE_DIR}/cmake/patches/*.patch)
list(SORT patches)
list(GET patches 0 firstPatch)
file(READ ${firstPatch} patchText)
string(REGEX MATCH "\n@@[^\n]*\n ([^\r\n]+)" hunkStart "${patchText}")
if(NOT CMAKE_MATCH_1)
    fail("no context line found in ${firstPatch}")
endif()
set(contextLine "${CMAKE_MATCH_1}")

# The module's lines end in CR LF, which CMake's own file reading drops, so the line is changed in
# place by perl, byte for byte.
set(changeLine [=[s/^\Q$ENV{CONTEXT_LINE}\E(?=\r?$)/$ENV{CONTEXT_LINE} \/\/ changed/]=])
file(SHA256 ${modules}/${wrapper} before)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "CONTEXT_LINE=${contextLine}"
                        perl -pi -e "${changeLine}" ${modules}/${wrapper}
    RESULT_VARIABLE result)
file(SHA256 ${modules}/${wrapper} after)
if(NOT result EQUAL 0 OR after STREQUAL before)
    fail("the context line \"${contextLine}\" could not be changed in the wrapper")
endif()

run_build(result output)
if(result EQUAL 0)
    fail("a patch applied to a module whose context line \"${contextLine}\" had changed")
endif()
# CMake wraps its error text to the width of the console, so the words may stand on two lines.
string(REGEX MATCH "does[ \t\r\n]+not[ \t\r\n]+apply" refusal "${output}")
if(NOT refusal)
    fail("the build failed, but not for the patch:\n${output}")
endif()

file(REMOVE_RECURSE ${work})
