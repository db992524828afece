# Adds the scanner's vector kernels that suit the target processor to
# `target`; other processors get the scalar table alone.
function(liczarka_add_kernels target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/program/scan_kernels_none.cpp)
endfunction()
