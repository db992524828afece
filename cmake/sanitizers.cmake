# LICZARKA_SANITIZE=address,undefined builds everything with those sanitizers
# and makes every finding fatal, so a test run cannot pass over one.
if(LICZARKA_SANITIZE)
  add_compile_options(-fsanitize=${LICZARKA_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${LICZARKA_SANITIZE})
  if(LICZARKA_STATIC)
    message(FATAL_ERROR "LICZARKA_STATIC cannot be combined with sanitizers")
  endif()
endif()
