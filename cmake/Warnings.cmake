# Per-target compile settings shared by every target of the project.
function(wirescribe_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:/W4;/WX;/permissive->")
  else()
    # C++ only: a Windows resource file (.rc) goes to windres, which knows no -W.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")
  endif()
endfunction()
