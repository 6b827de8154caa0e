# Warnings and floating-point rules for every target of ours.
function(kovira_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wdouble-promotion -Wshadow
    -ffp-contract=off)
  if(KOVIRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
