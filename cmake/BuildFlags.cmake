# Flags every target gets beyond the warnings: hardening for the Linux binaries, and
# what keeps two builds of the same sources byte for byte the same.
#
# Hardening (ELF only; Windows modules stay free of libssp, which mingw's stack protector
# would pull in), as Debian builds its packages: stack protector on functions with arrays
# or address-taken locals, stack clash probes, read-only relocations bound at load time
# (-z relro -z now), and the C library's checked
# string and memory functions where the compiler can see the buffer sizes. _FORTIFY_SOURCE
# needs the optimiser, so Debug builds go without it, and the sanitizer builds do too:
# their interceptors must see the plain functions.
# The test, benchmark and fuzzing programs are never shipped and go without
# _FORTIFY_SOURCE, whose warn_unused_result attributes on POSIX calls they do not need.
if(NOT WIN32)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

function(nym_fortify_targets_below dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${subdir})
    if(NOT relative MATCHES "^(tests|bench|fuzz)(/|$)")
      nym_fortify_targets_below(${subdir})
    endif()
  endforeach()
endfunction()

if(NOT WIN32 AND NOT NYM_SANITIZE)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL nym_fortify_targets_below
                 ${PROJECT_SOURCE_DIR})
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
