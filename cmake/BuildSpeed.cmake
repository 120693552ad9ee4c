# Compile-time settings for the four builds of scripts/test.sh, which CI runs on two cores.
#
# PLOVIK_UNITY: each target compiles its sources in batches of PLOVIK_UNITY_BATCH files, one
# compiler run per batch, so the Qt and GoogleTest headers are read once per batch, not per file.
# A file that cannot share a batch (its file-local names clash with a neighbour's) is kept out
# with the source property SKIP_UNITY_BUILD_INCLUSION beside its target.
#
# PLOVIK_LINKER: the linker the compiler driver calls (-fuse-ld=), lld by default (quicker than
# GNU ld with the test programs, which carry Qt, GoogleTest and debug information); "default"
# keeps the system one, as does a machine where lld does not work.
option(PLOVIK_UNITY "Compile each target's sources in batches (unity build)" OFF)
set(PLOVIK_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
set(PLOVIK_LINKER lld CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd) or default")

if(PLOVIK_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${PLOVIK_UNITY_BATCH})
endif()

if(NOT PLOVIK_LINKER STREQUAL "default")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${PLOVIK_LINKER})
  check_cxx_source_compiles("int main() { return 0; }" PLOVIK_LINKER_WORKS_${PLOVIK_LINKER})
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(PLOVIK_LINKER_WORKS_${PLOVIK_LINKER})
    add_link_options(-fuse-ld=${PLOVIK_LINKER})
  else()
    message(STATUS "The ${PLOVIK_LINKER} linker does not work here: the system linker is used")
  endif()
endif()

# plovik_unity_test_options(target), called by plovik_warnings: a target of tests/ in a unity
# build. GCC's -Wsubobject-linkage flags a type with internal linkage used by a type of external
# linkage when both come from an included file, which in a batch every source is: each TEST_F over
# a fixture in an anonymous namespace would be reported. The libraries keep the warning, and so
# does every target in a build without batches (PLOVIK_UNITY off).
function(plovik_unity_test_options target)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(dir ${target} SOURCE_DIR)
  string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/tests/" at)
  if(unity AND at EQUAL 0 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# plovik_unity_alone(source...): sources of this folder compiled on their own in a unity build,
# because a file-local name of theirs (in an anonymous namespace) is also defined by another
# source of the same target.
function(plovik_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
