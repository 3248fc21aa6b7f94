# Read by cpack for each package it builds.  The Debian package's
# dependencies come from dpkg-shlibdeps (which needs file(1) beside it)
# when both are there; otherwise they are stated: what the program links
# (readelf -d: libtinfo, libstdc++, libgcc_s, libc) at the versions
# dpkg-shlibdeps gives for a build on Debian 12.  cpack -D
# TEV_DEB_STATED_DEPENDS=ON takes the stated ones in any case (the
# packaging test builds the package both ways).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TEV_SHLIBDEPS dpkg-shlibdeps)
  find_program(TEV_FILE file)
  if(TEV_SHLIBDEPS AND TEV_FILE AND NOT TEV_DEB_STATED_DEPENDS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libtinfo6 (>= 6)")
  endif()
endif()
