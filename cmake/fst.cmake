# SPDX-License-Identifier: MIT
# FST support: GTKWave's fstapi (fstapi.c with its lz4.c and fastlz.c,
# MIT-licensed) compiled from its sources, which Debian ships in the
# verilator package, and zlib. Without them tracedrive is built all the
# same, and refuses FST traces with a message that says so.
#
#   -DTRACEDRIVE_FST_DIR=PATH  where fstapi.c and its companions are
#   -DTRACEDRIVE_FST=OFF       build without FST support even when they are found

option(TRACEDRIVE_FST "Read FST traces (needs the fstapi sources and zlib)" ON)
set(TRACEDRIVE_FST_DIR "/usr/share/verilator/include/gtkwave" CACHE PATH
    "Folder that holds fstapi.c, fstapi.h, lz4.c, fastlz.c and fst_config.h")

set(tracedrive_fst_found OFF)
if(TRACEDRIVE_FST)
  set(tracedrive_fst_missing "")
  foreach(f fstapi.c fstapi.h lz4.c lz4.h fastlz.c fastlz.h fst_config.h)
    if(NOT EXISTS "${TRACEDRIVE_FST_DIR}/${f}")
      list(APPEND tracedrive_fst_missing ${f})
    endif()
  endforeach()
  find_package(ZLIB QUIET)
  if(tracedrive_fst_missing)
    message(STATUS "tracedrive: no FST support: ${TRACEDRIVE_FST_DIR} lacks ${tracedrive_fst_missing} "
                   "(Debian package verilator, or -DTRACEDRIVE_FST_DIR=)")
  elseif(NOT ZLIB_FOUND)
    message(STATUS "tracedrive: no FST support: zlib was not found (Debian package zlib1g-dev)")
  else()
    set(tracedrive_fst_found ON)
  endif()
endif()

if(tracedrive_fst_found)
  enable_language(C)
  add_library(tracedrive_fstapi STATIC
    "${TRACEDRIVE_FST_DIR}/fstapi.c" "${TRACEDRIVE_FST_DIR}/lz4.c" "${TRACEDRIVE_FST_DIR}/fastlz.c"
    "${PROJECT_SOURCE_DIR}/capture/fst_library_exit.c")
  # Someone else's code: its own quiet warning flags, never the project's
  # -Werror, and its headers included as system headers.
  target_compile_options(tracedrive_fstapi PRIVATE -w)
  # exit() ends only the child process the library runs in, at once
  # (capture/fst_library_exit.c).
  target_compile_definitions(tracedrive_fstapi PRIVATE FST_CONFIG_INCLUDE="fst_config.h"
                             exit=tracedrive_fst_exit)
  target_include_directories(tracedrive_fstapi SYSTEM PUBLIC "${TRACEDRIVE_FST_DIR}")
  # On x86 it loads and stores words at unaligned addresses on purpose
  # (FST_DO_MISALIGNED_OPS), which UndefinedBehaviorSanitizer would stop at.
  if(TRACEDRIVE_SANITIZE)
    target_compile_options(tracedrive_fstapi PRIVATE -fno-sanitize=alignment)
  endif()
  find_package(Threads REQUIRED)
  target_link_libraries(tracedrive_fstapi PUBLIC ZLIB::ZLIB Threads::Threads)
  message(STATUS "tracedrive: FST support from ${TRACEDRIVE_FST_DIR}")
endif()
