# Compiler settings shared by every target of the project.

function(helvor_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(HELVOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(HELVOR_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "HELVOR_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()
