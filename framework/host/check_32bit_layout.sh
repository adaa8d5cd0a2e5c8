#!/bin/sh
# Compiles the record layout check with -m32. Exit 77 (skipped) when the
# compiler cannot make 32-bit code at all.
# usage: check_32bit_layout.sh CXX SOURCE INCLUDE_DIR
cxx=$1 source=$2 include=$3
if ! printf 'static_assert(sizeof(void*) == 4, "32-bit");\n' | "$cxx" -m32 -std=c++17 -fsyntax-only -x c++ - 2>/dev/null
then
  echo "SKIPPED: $cxx cannot compile with -m32 (install the 32-bit multilib headers)"
  exit 77
fi
if "$cxx" -m32 -std=c++17 -fsyntax-only -Wall -Wextra -I"$include" "$source"; then
  echo "32-bit record layouts match"
else
  echo "32-bit record layouts differ from the host's (see the static_asserts above)"
  exit 1
fi
