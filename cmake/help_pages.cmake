# The help pages in bin/help of the build folder, where a program of a build tree looks for
# them (core/install_layout.h), so the Help menu and buttons work before any installation.
file(GLOB help_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/help/*)
set(help_copies "")
foreach(source ${help_sources})
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND help_copies ${copy})
endforeach()
add_custom_target(help_pages ALL DEPENDS ${help_copies})
