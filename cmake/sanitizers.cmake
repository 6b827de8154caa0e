# KOVIRA_SANITIZE=ON: AddressSanitizer and UndefinedBehaviorSanitizer on
# everything, stopping at the first report.
if(KOVIRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
