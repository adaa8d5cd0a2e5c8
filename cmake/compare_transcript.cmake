# Imports one example with quilan_host and compares what it prints with the
# transcript stored beside the example (scripts/update-transcripts rewrites
# them when a change of the output is intended).
#   cmake -DHOST=<quilan_host> -DEXAMPLE=<file> -DACTUAL=<where to keep the output> -P compare_transcript.cmake
cmake_minimum_required(VERSION 3.20)
set(expected_file ${EXAMPLE}.transcript)
if(NOT EXISTS ${expected_file})
  message(FATAL_ERROR "${EXAMPLE} has no stored transcript: run scripts/update-transcripts")
endif()
# <example>.options, when there, holds quilan_host options for it
# (e.g. --plugin dxfreader14.plg where two plug-ins take its extension).
set(options "")
if(EXISTS ${EXAMPLE}.options)
  file(READ ${EXAMPLE}.options options_text)
  separate_arguments(options UNIX_COMMAND "${options_text}")
endif()
execute_process(COMMAND ${HOST} ${options} ${EXAMPLE} OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${expected_file} expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${ACTUAL} "${actual}")
  execute_process(COMMAND diff -u ${expected_file} ${ACTUAL})
  message(FATAL_ERROR "quilan_host ${options} ${EXAMPLE} (exit ${status}) differs from ${expected_file} "
                      "(output kept in ${ACTUAL}; scripts/update-transcripts stores it when the change is intended)\n${errors}")
endif()
