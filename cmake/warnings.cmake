# Warnings apply to the project's own targets only, never to GoogleTest or
# Google Benchmark, so a newer compiler cannot break the build through them.
function(liczarka_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${LICZARKA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow
      $<$<BOOL:${LICZARKA_WERROR}>:-Werror>)
  endif()
endfunction()
