# Applies the chosen sanitizers to everything built in this tree.
if(PLOVIK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(PLOVIK_THREAD_CHECKS)
elseif(PLOVIK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_compile_definitions(PLOVIK_THREAD_CHECKS)
  add_link_options(-fsanitize=thread)
elseif(NOT PLOVIK_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "PLOVIK_SANITIZE must be none, address or thread")
endif()

# The fuzz build instruments every library for coverage and memory errors, so that the fuzzers
# are guided through, and check, the project's code and not only their own entry points.
if(PLOVIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
