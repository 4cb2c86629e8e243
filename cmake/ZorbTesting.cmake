# Tests run under Wine through wine-test-run.sh, which gives Wine files for the program's
# output instead of ctest's pipe, and starts a program again that Wine failed to start
# (the script says why).
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZORB_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(ZORB_WINE_TEST_RUN ${CMAKE_BINARY_DIR}/wine-test-run.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-test-run.sh.in ${ZORB_WINE_TEST_RUN} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endif()

# zorb_test_program(<targets...>): programs and DLLs that only the tests use (test programs,
# their child programs, test hosts and fixtures). They are built into the tests' program
# folder, tests-bin/, and wait for the copies of the shipped programs there, so that a test
# finds beside itself every program it starts.
function(zorb_test_program)
  set_target_properties(${ARGN} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZORB_TEST_PROGRAM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${ZORB_TEST_PROGRAM_DIR}
    ZORB_TEST_PROGRAM TRUE)
  set_property(GLOBAL APPEND PROPERTY ZORB_TEST_PROGRAMS ${ARGN})
endfunction()

# Every target defined in the folder and the folders below it.
function(_zorb_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _zorb_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# zorb_copy_programs_for_tests(): called once every target is defined. Copies each program
# and DLL that is not a test program (what bin/ holds: the shipped programs, the stand-ins,
# the tools and benchmarks) into tests-bin/ whenever it is built again, and has every test
# program wait for the copies. The tests thus run the programs of this build, from a folder
# that the run command never uses.
function(zorb_copy_programs_for_tests)
  if(NOT ZORB_BUILD_TESTS)
    return()
  endif()
  _zorb_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(stamps)
  set(copies ${CMAKE_BINARY_DIR}/tests-bin-copies)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(test_only ${target} ZORB_TEST_PROGRAM)
    if(test_only OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    add_custom_command(
      OUTPUT ${copies}/${target}.copied
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORB_TEST_PROGRAM_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${ZORB_TEST_PROGRAM_DIR}/
      COMMAND ${CMAKE_COMMAND} -E touch ${copies}/${target}.copied
      DEPENDS ${target}
      VERBATIM)
    list(APPEND stamps ${copies}/${target}.copied)
  endforeach()
  add_custom_target(zorb_test_program_copies ALL DEPENDS ${stamps})
  get_property(test_programs GLOBAL PROPERTY ZORB_TEST_PROGRAMS)
  foreach(target ${test_programs})
    add_dependencies(${target} zorb_test_program_copies)
  endforeach()
endfunction()

# zorb_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [DEPENDS <targets...>]
#                [RESOURCE_LOCK <names...>] [WINE_PREFIX <prefix name>])
# Builds a GoogleTest executable. On the x86-64 build (which has an emulator) its tests
# are discovered and run one per process under Wine; the i686 build only compiles and links them.
# Tests that share a RESOURCE_LOCK (a service of the machine, say) run one at a time, and
# each one's time-out counts from its own start: 120 s, or ZORB_TEST_TIMEOUT_<name> when
# the caller sets it for a slow program. With WINE_PREFIX the tests run in a second prefix
# of that name with its own registry and wineserver (shared by every test program that
# names it; see wine_env_own_prefix in scripts/wine-env.sh).
# With ZORB_BUILD_TESTS off, this and zorb_add_unit_tests add nothing; a CMakeLists that
# names a test target afterwards, or builds a program only tests use, does so under
# if(ZORB_BUILD_TESTS).
function(zorb_add_gtest name)
  if(NOT ZORB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "WINE_PREFIX" "SOURCES;LIBS;DEPENDS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zorb_test_program(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gtest_main)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(lock_property)
  list(LENGTH ARG_RESOURCE_LOCK lock_count)
  if(lock_count EQUAL 1)
    set(lock_property RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  set(timeout 120)
  if(DEFINED ZORB_TEST_TIMEOUT_${name})
    set(timeout ${ZORB_TEST_TIMEOUT_${name}})
  endif()
  # ZORB_TEST_RUN_SERIAL_<name>: the program's tests run with no other test beside them.
  if(ZORB_TEST_RUN_SERIAL_${name})
    list(APPEND lock_property RUN_SERIAL TRUE)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator ${ZORB_WINE_TEST_RUN} --limit ${timeout})
    if(ARG_WINE_PREFIX)
      list(APPEND emulator --prefix ${ARG_WINE_PREFIX})
    endif()
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${emulator}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${ZORB_TEST_PROGRAM_DIR}
      PROPERTIES TIMEOUT ${timeout} ${lock_property})
    if(lock_count GREATER 1)
      # The discovery flattens a list given as a property's value: several locks are set on
      # the discovered tests by a script that ctest includes after the discovery's own.
      set(locks_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
      file(WRITE ${locks_file} "set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\")\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks_file})
    endif()
  endif()
endfunction()

# zorb_add_unit_tests(<prefix> <folder> [LIBS ...] [DEPENDS ...] [RESOURCE_LOCK <name>]
#                     [WINE_PREFIX <prefix name>])
# One test executable per <folder>/*_test.cpp (named <prefix>_<file>), so a unit's tests
# build and fail apart from the others; every <folder>/*_child.cpp becomes a program
# that tests start as a child process (report and crash tests): its table of scenarios
# with the shared main of testsupport/ChildMain.cpp (the object library testsupport_childmain).
function(zorb_add_unit_tests prefix folder)
  if(NOT ZORB_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;WINE_PREFIX" "LIBS;DEPENDS" ${ARGN})
  file(GLOB children CONFIGURE_DEPENDS ${folder}/*_child.cpp)
  set(child_targets)
  foreach(src ${children})
    get_filename_component(child ${src} NAME_WE)
    add_executable(${child} ${src})
    zorb_test_program(${child})
    target_link_libraries(${child} PRIVATE testsupport_childmain ${ARG_LIBS} testsupport)
    list(APPEND child_targets ${child})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(unit ${src} NAME_WE)
    set(lock)
    if(ARG_RESOURCE_LOCK)
      set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_WINE_PREFIX)
      list(APPEND lock WINE_PREFIX ${ARG_WINE_PREFIX})
    endif()
    zorb_add_gtest(${prefix}_${unit} SOURCES ${src} LIBS ${ARG_LIBS}
                   DEPENDS ${child_targets} ${ARG_DEPENDS} ${lock})
  endforeach()
endfunction()
