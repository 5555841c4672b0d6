# Helpers shared by the folders' CMakeLists.

# TOVALIN_ONLY (a list of folders such as "content;tests/content") limits a
# build to part of the tree while other parts are being worked on.
set(TOVALIN_ONLY "" CACHE STRING "Build only these folders (empty: everything)")

# True when folder (relative to the project) is wanted under TOVALIN_ONLY:
# it is one of the listed folders, inside one, or on the way to one.
function(tovalin_folder_wanted folder out)
  if(NOT TOVALIN_ONLY)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(item IN LISTS TOVALIN_ONLY)
    string(FIND "${item}/" "${folder}/" a)
    string(FIND "${folder}/" "${item}/" b)
    if(a EQUAL 0 OR b EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(tovalin_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      tovalin_folder_wanted("${here}/${child}" wanted)
      if(wanted)
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# tovalin_add_qtest(NAME SOURCES a.cpp b.cpp LIBS lib... [ENV VAR=VALUE...] [TIMEOUT s])
# A QtTest executable run by CTest without a display.
function(tovalin_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Settings a test writes stay in the build, never in the user's config.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config;TOVALIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TOVALIN_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENV}")
endfunction()

# tovalin_add_fuzzer(NAME SOURCES a.cpp LIBS lib... [CORPUS dir...])
# A target with LLVMFuzzerTestOneInput. With TOVALIN_FUZZ it is a libFuzzer
# binary; otherwise a plain program that replays its seed corpus, run by CTest
# so that every known input stays covered (under the sanitizers in CI).
function(tovalin_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(TOVALIN_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(F_CORPUS)
      add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}_replay PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
