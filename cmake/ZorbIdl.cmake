# zorb_add_idl(<target> <file.idl> [PATCH <script.cmake>])
# Compiles an .idl with widl into <binary dir>/idl: <name>_idl.h, the interface ids in
# <name>_idl_i.c (built into the static library <target>, which also carries the include
# folder) and the type library <name>.tlb for a resource script to embed. PATCH runs
# `cmake -DTLB=<tlb> -P <script>` on the type library after widl.
find_program(ZORB_WIDL ${ZORB_TRIPLE}-widl REQUIRED)
function(zorb_add_idl target idl)
  cmake_parse_arguments(ARG "" "PATCH" "" ${ARGN})
  get_filename_component(base ${idl} NAME_WE)
  get_filename_component(source ${idl} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/idl)
  file(MAKE_DIRECTORY ${out})
  set(patch_command)
  set(patch_depends)
  if(ARG_PATCH)
    get_filename_component(patch ${ARG_PATCH} ABSOLUTE)
    set(patch_command COMMAND ${CMAKE_COMMAND} -DTLB=${out}/${base}.tlb -P ${patch})
    set(patch_depends ${patch})
  endif()
  add_custom_command(
    OUTPUT ${out}/${base}_idl.h ${out}/${base}_idl_i.c ${out}/${base}.tlb
    COMMAND ${ZORB_WIDL} -I/usr/include/wine/wine/windows -L/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
            -h -H ${out}/${base}_idl.h -u -U ${out}/${base}_idl_i.c -t -T ${out}/${base}.tlb ${source}
    ${patch_command}
    DEPENDS ${source} ${patch_depends}
    COMMENT "widl ${base}.idl")
  add_library(${target} STATIC ${out}/${base}_idl_i.c ${out}/${base}_idl.h)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC ole32 oleaut32 uuid)
endfunction()
