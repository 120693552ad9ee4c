# plovik_warnings(target): the project's warning set, as errors when PLOVIK_WERROR is on.
function(plovik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wformat=2 -Wimplicit-fallthrough)
  if(PLOVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  plovik_unity_test_options(${target})
endfunction()
