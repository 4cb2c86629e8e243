# cmake -DTLB=<file> -P PatchTypeLibId.cmake
# widl 7 writes the last byte of the library's own id wrong (the ids of its interfaces
# and classes are right), so the library would be registered under another id than the
# .idl names. This puts the byte of {EC44C497-7756-46B4-B578-E209265F09A7} back.
set(prefix "97c444ec5677b446b578e209265f09")   # the id's first 15 bytes as stored
set(last_octal "247")                          # 0xA7
file(READ "${TLB}" content HEX)
string(FIND "${content}" "${prefix}a7" good)
if(good EQUAL -1)
  string(FIND "${content}" "${prefix}" at)
  math(EXPR parity "${at} % 2")
  if(at EQUAL -1 OR NOT parity EQUAL 0)
    message(FATAL_ERROR "library id not found in ${TLB}")
  endif()
  math(EXPR offset "${at} / 2 + 15")
  execute_process(
    COMMAND sh -c "printf '\\${last_octal}' | dd of='${TLB}' bs=1 seek=${offset} count=1 conv=notrunc 2>/dev/null"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot patch ${TLB}")
  endif()
endif()

# widl 7 also leaves the second import of IDispatch (from stdole2) without its id, which
# leaves the marshaler no base interface to build a stub on: the entry gets the id of the
# first import of the same file.
file(READ "${TLB}" content HEX)
string(FIND "${content}" "0000010300000000" first)
if(first EQUAL -1)
  return()
endif()
math(EXPR second "${first} + 24")
string(SUBSTRING "${content}" ${second} 24 second_entry)
if(NOT second_entry STREQUAL "0100010300000000ffffffff")
  return()
endif()
math(EXPR guid_at "${first} + 16")
string(SUBSTRING "${content}" ${guid_at} 8 guid_offset)
set(octal "")
foreach(i 0 2 4 6)
  string(SUBSTRING "${guid_offset}" ${i} 2 byte)
  math(EXPR value "0x${byte}")
  math(EXPR d2 "${value} / 64")
  math(EXPR d1 "(${value} / 8) % 8")
  math(EXPR d0 "${value} % 8")
  string(APPEND octal "\\${d2}${d1}${d0}")
endforeach()
math(EXPR offset "(${second} + 16) / 2")
execute_process(
  COMMAND sh -c "printf '${octal}' | dd of='${TLB}' bs=1 seek=${offset} count=4 conv=notrunc 2>/dev/null"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot patch ${TLB}")
endif()
