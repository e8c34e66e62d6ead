# The Syzygy tablebase prober: Debian's Fathom, never a copy in this tree.
#
# Every build compiles Fathom's C source from Debian's source package
# (tools/install-deps.sh unpacks it with `apt-get source fathom` under
# /usr/src/fathom-src), as a static library made with the build's own
# compiler and flags: so the 32-bit, sanitizer and Windows builds get a
# library of their kind, and the release executable still needs nothing but
# the C library. Without the source, a 64-bit Linux build links Debian's
# shared library (libfathom-dev; the executable then needs libfathom1 at run
# time). With neither, the engine is built with the tablebases off and says
# so when "SyzygyPath" is set: a `make EXE=` worker without the packages
# still gets an engine.
file(GLOB TARQ_FATHOM_CANDIDATES "/usr/src/fathom-src/fathom-*/src/tbprobe.c")
set(TARQ_FATHOM_DEFAULT "")
if(TARQ_FATHOM_CANDIDATES)
  list(SORT TARQ_FATHOM_CANDIDATES)
  list(GET TARQ_FATHOM_CANDIDATES -1 TARQ_FATHOM_NEWEST)
  get_filename_component(TARQ_FATHOM_DEFAULT "${TARQ_FATHOM_NEWEST}" DIRECTORY)
endif()
set(FATHOM_SOURCE_DIR "${TARQ_FATHOM_DEFAULT}" CACHE PATH
    "src/ of Debian's fathom source package (apt-get source fathom)")

if(FATHOM_SOURCE_DIR AND EXISTS "${FATHOM_SOURCE_DIR}/tbprobe.c")
  enable_language(C)
  if(TARQ_FUZZ AND NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the fuzz build compiles the prober's C with clang too: -DCMAKE_C_COMPILER=clang")
  endif()
  add_library(tarq_fathom STATIC "${FATHOM_SOURCE_DIR}/tbprobe.c")
  target_include_directories(tarq_fathom SYSTEM PUBLIC "${FATHOM_SOURCE_DIR}")
  # Debian's own flags for the library: one thread per process (as here),
  # the portable population count (the executable runs on any x86).
  target_compile_definitions(tarq_fathom PRIVATE TB_NO_THREADS TB_NO_HW_POP_COUNT)
  set_target_properties(tarq_fathom PROPERTIES C_STANDARD 99 C_EXTENSIONS ON POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(tarq_fathom PRIVATE -O2 -w)
  if(TARQ_SANITIZE OR TARQ_FUZZ)
    # The prober reads its tables' 16- and 32-bit fields at any byte offset
    # (fine on x86); every other check of the sanitizers stays on for it.
    target_compile_options(tarq_fathom PRIVATE -fno-sanitize=alignment)
  endif()
  set(TARQ_FATHOM_LIBRARY tarq_fathom)
  message(STATUS "Syzygy tablebases: Fathom built from ${FATHOM_SOURCE_DIR}")
elseif(NOT WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_path(FATHOM_INCLUDE_DIR tbprobe.h)
  find_library(FATHOM_SHARED_LIBRARY fathom)
  if(FATHOM_INCLUDE_DIR AND FATHOM_SHARED_LIBRARY)
    add_library(tarq_fathom INTERFACE)
    target_include_directories(tarq_fathom SYSTEM INTERFACE "${FATHOM_INCLUDE_DIR}")
    target_link_libraries(tarq_fathom INTERFACE "${FATHOM_SHARED_LIBRARY}")
    set(TARQ_FATHOM_LIBRARY tarq_fathom)
    message(STATUS "Syzygy tablebases: Debian's shared ${FATHOM_SHARED_LIBRARY} (no source package found)")
  endif()
endif()
if(NOT TARQ_FATHOM_LIBRARY)
  message(WARNING "Syzygy tablebases OFF: neither Fathom's source (apt-get source fathom, see "
                  "tools/install-deps.sh) nor, for 64-bit Linux, libfathom-dev was found")
endif()

# Links Fathom into an engine target and tells the adapter it is there.
function(tarq_link_fathom target)
  if(TARQ_FATHOM_LIBRARY)
    target_link_libraries(${target} PRIVATE ${TARQ_FATHOM_LIBRARY})
    target_compile_definitions(${target} PRIVATE TARQ_SYZYGY=1)
  endif()
endfunction()
