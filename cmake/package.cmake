# SPDX-License-Identifier: MIT
#
# The Debian package: `cpack -G DEB` in the build folder writes
# tracedrive_<version>_<arch>.deb with what cmake/install.cmake installs,
# under /usr.

set(CPACK_PACKAGE_NAME tracedrive)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tracedrive developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts VCD traces into SPICE stimulus netlists")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the tracedrive developers <tracedrive@example.org>")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the shared libraries the binary links, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ngspice simulates what tracedrive writes; tracedrive-preview needs both.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ngspice, gnuplot-nox")
# The long description; CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tracedrive reads the VCD trace of a digital simulation (SystemC, Verilator,
Icarus Verilog, GHDL) and writes a SPICE subcircuit that drives 16 output
pins and a power-sense level from it, optionally wrapped in a test bench
that ngspice runs as it is. tracedrive-check reads ngspice's result back
and says whether every pin followed the trace: each change's delay, missed
changes and glitches. tracedrive-preview simulates such a test bench with
ngspice and draws it with gnuplot.")

include(CPack)
