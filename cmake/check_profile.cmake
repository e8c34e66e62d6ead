# Run after the training runs: the profile of the program entry must be in
# DIR (sources holding data only leave none), or the release build would
# silently go without profile feedback.
# Usage: cmake -DDIR=<profile directory> -P check_profile.cmake
if(NOT EXISTS "${DIR}/pgo#main.cpp.gcda")
  message(FATAL_ERROR "the training runs left no profile in ${DIR}: did the engine exit without writing it?")
endif()
