# velnor_add_library(<name> RUNG <n> [DEPS ...]): one static library per source folder; its sources
# are the folder's .cpp files (platform variants included: this build targets Linux only). RUNG
# places the library on the ladder of layers: 1 common, 2 the core link, 3 toolkit, 4 services,
# 5 widget libraries, 6 windows, 7 the shell. velnor_check_layers() refuses a link upwards.
function(velnor_add_library name)
  cmake_parse_arguments(ARG "" "RUNG" "DEPS" ${ARGN})
  if(NOT ARG_RUNG)
    message(FATAL_ERROR "velnor_add_library(${name}): RUNG is required")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES VELNOR_RUNG ${ARG_RUNG})
  set_property(GLOBAL APPEND PROPERTY VELNOR_LIBRARIES ${name})
endfunction()

# The links between two libraries of one rung, each with its reason. Any other link within a rung
# is refused: when two widget libraries would need each other, the class that creates the other's
# widgets moves up a rung, or a small interface moves down.
set(VELNOR_SAME_RUNG_LINKS
  # Remote input skips private applications' windows and finds windows under the pointer.
  "velnor_input>velnor_capture"
  # Taking the input token hands the clipboard to its new owner.
  "velnor_input>velnor_clipboard"
  # The viewer's cursor overlay draws participants' pens and clicks with the overlays' pictures
  # and the spotlight's ripple.
  "velnor_viewer>velnor_overlays"
  # The chat's share button opens the session's share menu.
  "velnor_chat>velnor_session_ui"
  # The main window holds the contacts tab and the session tab among its pages.
  "velnor_main_window>velnor_contact_list"
  "velnor_main_window>velnor_host_session"
  # A participant's screen window, while hosting, docks the host's bar, connected typed.
  "velnor_viewer_app>velnor_host_session"
  # The settings' captions page offers the captions' languages and opens their transcripts
  # folder.
  "velnor_settings>velnor_captions"
)

# Static libraries link in any order, so a cycle or an upward link builds silently: check the
# graph at configure time. A library links lower rungs, or its own rung where the pair is listed
# above, never in a circle.
function(velnor_check_layers)
  get_property(libraries GLOBAL PROPERTY VELNOR_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(rung ${library} VELNOR_RUNG)
    get_target_property(deps ${library} LINK_LIBRARIES)
    set(edges "")
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libraries)
        get_target_property(dep_rung ${dep} VELNOR_RUNG)
        if(dep_rung GREATER rung)
          message(FATAL_ERROR "${library} (rung ${rung}) links ${dep} (rung ${dep_rung}) above it")
        endif()
        # The common libraries (rung 1) are a small stack of their own, foundation at its bottom:
        # only cycles are checked there.
        if(dep_rung EQUAL rung AND rung GREATER 1 AND NOT "${library}>${dep}" IN_LIST VELNOR_SAME_RUNG_LINKS)
          message(FATAL_ERROR "${library} links ${dep} on its own rung (${rung}); list the pair "
            "with its reason in VELNOR_SAME_RUNG_LINKS (cmake/velnor.cmake) or move a class")
        endif()
        list(APPEND edges ${dep})
      endif()
    endforeach()
    set(edges_${library} "${edges}")
  endforeach()
  # Depth-first walk from every library; a library met again on its own path closes a cycle.
  foreach(start IN LISTS libraries)
    set(stack "${start}")
    set(paths "${start}")
    while(stack)
      list(POP_BACK stack node)
      list(POP_BACK paths path)
      string(REPLACE ">" ";" on_path "${path}")
      foreach(next IN LISTS edges_${node})
        if(next IN_LIST on_path)
          message(FATAL_ERROR "link cycle: ${path}>${next}")
        endif()
        list(APPEND stack ${next})
        list(APPEND paths "${path}>${next}")
      endforeach()
    endwhile()
  endforeach()
endfunction()

# velnor_add_test(<label> [TIMEOUT <seconds>] LIBS ... [SUPPORT <file>...]): one GoogleTest
# executable per library folder, labelled with the folder's name so that `ctest -L <label>` picks
# it; each test may run 120 s unless TIMEOUT says otherwise. SUPPORT names the folder's helpers
# that other folders' tests use too: they are built once, into velnor_<label>_test_support, which
# this folder's tests and the others link.
function(velnor_add_test label)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "LIBS;SUPPORT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_SUPPORT)
    set(support velnor_${label}_test_support)
    list(TRANSFORM ARG_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM sources ${ARG_SUPPORT})
    add_library(${support} STATIC ${ARG_SUPPORT})
    target_include_directories(${support} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${support} PUBLIC ${ARG_LIBS} velnor_test_support)
    list(APPEND ARG_LIBS ${support})
  endif()
  set(target ${label}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} velnor_test_support)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS})
endfunction()

# Test code drives processes and windows rather than computing, and most of a test file's compile
# time at -O2 -g is code generation and debug information: the tests, their support libraries and
# their precompiled headers are compiled at -Og -g0, in about a third of the time
# (docs/build-time.md has the figures). A failure names its line through GoogleTest and a
# backtrace still names the test's functions (the symbol table); the product's frames keep their
# lines. -Og, unlike -O0, keeps __OPTIMIZE__ as the product's precompiled headers have it. The product's libraries
# and the benchmarks keep the build type's flags.
#
# The test executables and support libraries are also unity builds: each batch of a target's
# files is compiled as one, so the headers and the inline and template code they share (GoogleTest,
# Qt, the product's headers) are parsed and generated once per batch rather than once per file.
# The files of a target therefore share one translation unit with their neighbours: helpers of
# two files' anonymous namespaces must not share a name, and no file may leave a macro or a
# using-directive behind that changes what the next one means. A file that cannot share is marked
# SKIP_UNITY_BUILD_INCLUSION beside its reason. -DVELNOR_UNITY_TESTS=OFF builds them file by file.
# Included into its batch, a file is no longer GCC's main file, so a test of a fixture from the
# file's anonymous namespace is warned of (-Wsubobject-linkage) as if the file were a header
# included twice; each file is included once.
set(VELNOR_TEST_COMPILE_OPTIONS -Og -g0)
option(VELNOR_UNITY_TESTS "Compile the tests in batches of files (unity build)" ON)
set(VELNOR_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test files per unity batch")
function(velnor_compile_as_test_code target)
  target_compile_options(${target} PRIVATE ${VELNOR_TEST_COMPILE_OPTIONS})
  get_target_property(type ${target} TYPE)
  if(VELNOR_UNITY_TESTS AND NOT type STREQUAL "OBJECT_LIBRARY")
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELNOR_TEST_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(velnor_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# velnor_add_icons(<library> <name> PREFIX <prefix> FOLDER <folder> ICONS <icon>...
#                  [FILES <file>...]): embeds <folder>/<icon>.svg of each icon as
# ":/<prefix>/<icon>" into the library, then each further .svg file from elsewhere under its stem.
function(velnor_add_icons library name)
  cmake_parse_arguments(ARG "" "PREFIX;FOLDER" "ICONS;FILES" ${ARGN})
  set(files "")
  foreach(icon IN LISTS ARG_ICONS)
    list(APPEND files ${ARG_FOLDER}/${icon}.svg)
  endforeach()
  list(APPEND files ${ARG_FILES})
  foreach(file IN LISTS files)
    get_filename_component(icon ${file} NAME_WE)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${icon})
  endforeach()
  qt_add_resources(${library} ${name} PREFIX /${ARG_PREFIX} FILES ${files})
endfunction()

# The precompiled headers, set up once every target is defined (velnor_precompile_headers).
include(${CMAKE_CURRENT_LIST_DIR}/precompiled-headers.cmake)
