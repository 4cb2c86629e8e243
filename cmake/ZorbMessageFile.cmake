# zorb_add_message_file(<target> <file.mc> [OUTPUT_NAME <name>] [COMMENT <text>])
# A message file: a resource-only DLL without code that the event log or a program loads
# as data. windmc turns the .mc file into a resource script and its message table, and
# windres (the toolchain's RC compiler) compiles that.
function(zorb_add_message_file target mc)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;COMMENT" "" ${ARGN})
  get_filename_component(base ${mc} NAME_WE)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${generated}/${base}.rc ${generated}/MSG00409.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${ZORB_TRIPLE}-windmc -h ${generated} -r ${generated} ${CMAKE_CURRENT_SOURCE_DIR}/${mc}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${mc}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  add_library(${target} SHARED ${generated}/${base}.rc)
  # The generated script names its message table by a relative path.
  target_include_directories(${target} PRIVATE ${generated})
  set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0)
endfunction()
