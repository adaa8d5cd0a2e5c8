# Fails when two importers' core libraries define the same external symbol,
# so that any set of cores links into one binary.
#   cmake -DNM=<nm> -DCORES="<a.a>;<b.a>;..." -P check_core_symbols.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT NM OR NOT CORES)
  message(FATAL_ERROR "check_core_symbols: NM and CORES are required")
endif()
set(clashes "")
foreach(core ${CORES})
  get_filename_component(core_name ${core} NAME_WE)
  execute_process(COMMAND ${NM} -g --defined-only -P ${core}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_core_symbols: ${NM} failed on ${core}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    # "name type value size"; code, data, bss and read-only data are strong
    # definitions (weak ones, inline functions and templates, may repeat).
    if(line MATCHES "^([^ ]+) [TDBRGS] ")
      set(symbol ${CMAKE_MATCH_1})
      string(MD5 key "${symbol}")
      if(owner_${key} STREQUAL core_name)
        continue()  # one core's objects may not repeat it either, but the linker says so
      elseif(DEFINED owner_${key})
        string(APPEND clashes "  ${symbol}: ${owner_${key}} and ${core_name}\n")
      else()
        set(owner_${key} ${core_name})
      endif()
    endif()
  endforeach()
endforeach()
if(clashes)
  message(FATAL_ERROR "external symbols defined by two importers' cores:\n${clashes}")
endif()
list(LENGTH CORES n)
message(STATUS "check_core_symbols: ${n} cores, no symbol defined twice")
