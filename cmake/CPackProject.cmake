# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
# The DEB generator computes the package's library dependencies with the
# dpkg-shlibdeps it finds; it is given the wrapper that leaves the run-time
# modules out of that scan (CPackDeb keeps a SHLIBDEPS_EXECUTABLE set before
# it looks).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(SHLIBDEPS_EXECUTABLE "${CPACK_TILVANE_SHLIBDEPS}")
endif()
