# The release executable: every engine source compiled again for it (the
# unit tests keep the plain tarq_core), with link-time optimisation and
# profile feedback.
#
# Profile feedback takes three steps, all part of building `tarq`:
#   1. tarq_train: the same sources instrumented with -fprofile-generate;
#   2. its run of `bench` at a modest depth and of two `perft` counts writes
#      a .gcda file for each source with code into ${TARQ_PROFILE_DIR}
#      (cmake/check_profile.cmake makes sure they were written);
#   3. tarq compiles with -fprofile-use from there.
# Both targets name their auxiliary files after the source alone
# (-dumpdir, relative to the build directory, which the prefix path strips):
# so a source's profile file, and the identity of its functions with
# internal linkage, are the same in both although their objects differ.
# The profile is made again whenever the training binary changes, and tarq
# is compiled only after it; every object of tarq is compiled again with a
# new profile (through an included marker file the profile step touches), so
# an incremental build optimises exactly as a fresh one. Code the runs do
# not reach is optimised as without a profile (-fprofile-partial-training).

set(TARQ_ALL_SOURCES ${TARQ_SOURCES} "${TARQ_MAIN}")
set(TARQ_PROFILE_DIR "${CMAKE_BINARY_DIR}/profile")
set(TARQ_TRAIN_BENCH_DEPTH 9)

# Sets up an executable of all engine sources; the _popcnt files keep their
# -mpopcnt from the source properties.
function(tarq_executable target)
  add_executable(${target} ${TARQ_ALL_SOURCES})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${TARQ_WARNINGS})
  tarq_link_fathom(${target})
  # The release binary depends on nothing but the C library.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(NOT WIN32)
    # A position-dependent executable addresses its tables directly instead
    # of through a base register (most felt in the 32-bit build, which has
    # few registers); it still runs on any processor of its kind.
    target_compile_options(${target} PRIVATE -fno-pie)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

tarq_executable(tarq)

if(TARQ_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT tarq_lto_ok OUTPUT tarq_lto_output LANGUAGES CXX)
  if(tarq_lto_ok)
    set_property(TARGET tarq PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(WARNING "no link-time optimisation: ${tarq_lto_output}")
  endif()
endif()

if(TARQ_PGO AND CMAKE_CROSSCOMPILING)
  message(STATUS "cross-compiling: the release executable is built without a profile of its own runs")
elseif(TARQ_PGO AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The profile steps below use g++'s options and its profile files.
  message(STATUS "${CMAKE_CXX_COMPILER_ID} compiler: the release executable is built without a profile of its own runs")
elseif(TARQ_PGO)
  tarq_executable(tarq_train)
  # Profile files are named by the source's file name alone.
  set(names "")
  foreach(source IN LISTS TARQ_ALL_SOURCES)
    get_filename_component(name "${source}" NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "two sources named ${name}: the profile of one would replace the other's "
                          "(rename one, or configure with -DTARQ_PGO=OFF)")
    endif()
    list(APPEND names "${name}")
  endforeach()
  set(profile_names -dumpdir pgo/ "-fprofile-dir=${TARQ_PROFILE_DIR}" "-fprofile-prefix-path=${CMAKE_BINARY_DIR}")
  target_compile_options(tarq_train PRIVATE -fprofile-generate ${profile_names})
  # The engine leaves through _exit, which skips the handler that writes the
  # profile; ExitProcess calls __gcov_dump when the program has it, and this
  # makes sure it does.
  target_link_options(tarq_train PRIVATE -fprofile-generate -Wl,--undefined=__gcov_dump)

  set(stamp "${TARQ_PROFILE_DIR}/profile.stamp")
  # Empty; every object of tarq includes it, so a new profile rebuilds them.
  set(marker "${TARQ_PROFILE_DIR}/profile_marker.h")
  set(kiwipete "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${TARQ_PROFILE_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TARQ_PROFILE_DIR}"
    COMMAND $<TARGET_FILE:tarq_train> bench ${TARQ_TRAIN_BENCH_DEPTH} > "${TARQ_PROFILE_DIR}/bench.txt"
    COMMAND $<TARGET_FILE:tarq_train> perft 5 > "${TARQ_PROFILE_DIR}/perft-start.txt"
    COMMAND $<TARGET_FILE:tarq_train> perft 4 ${kiwipete} > "${TARQ_PROFILE_DIR}/perft-kiwipete.txt"
    COMMAND "${CMAKE_COMMAND}" "-DDIR=${TARQ_PROFILE_DIR}" -P "${CMAKE_SOURCE_DIR}/cmake/check_profile.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${marker}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS tarq_train
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    COMMENT "Profile of tarq_train: bench ${TARQ_TRAIN_BENCH_DEPTH}, perft 5, perft 4 of a middlegame"
    VERBATIM)
  add_custom_target(tarq_profile DEPENDS "${stamp}")
  add_dependencies(tarq tarq_profile)
  target_compile_options(tarq PRIVATE -fprofile-use -fprofile-partial-training ${profile_names}
                                      -include "${marker}")
endif()
