# Flags every target gets beyond the warnings: hardening for the Linux binaries, and
# what keeps two builds of the same sources byte for byte the same.
#
# Hardening (ELF only; Windows modules stay free of libssp, which mingw's stack protector
# would pull in), as Debian builds its packages: stack protector on functions with arrays
# or address-taken locals, stack clash probes, control-flow protection (CET), read-only
# relocations bound at load time (-z relro -z now), and the C library's checked
# string and memory functions where the compiler can see the buffer sizes. _FORTIFY_SOURCE
# needs the optimiser, so Debug builds go without it, and the sanitizer builds do too:
# their interceptors must see the plain functions.
if(NOT WIN32)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  if(NOT NYM_SANITIZE)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
endif()

# Reproducible output. The source and build folders appear in debug information and in
# __FILE__; mapped to fixed names they no longer change the bytes (nor, through the debug
# information, the build ID that the stripped files keep). The more specific build folder
# comes last, as the compiler tries the last map first. A Windows linker stamps the link
# time into every PE header unless told not to.
if(NYM_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
