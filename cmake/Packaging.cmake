# Two Debian packages, made by `./dev package` with CPack from a build
# configured with -DDEZE_INSTALLED_TESTS=ON and the prefix /usr:
#   deze        the tool, its manual page and its bash completion
#   deze-tests  the suite as installed tests, for exactly this deze
set(DEZE_MAINTAINER "The deze developers <deze@example.org>")

# Debian policy: each package carries its copyright and, gzipped, its
# changelog under /usr/share/doc/<package>/.
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
)
add_custom_target(deze_package_changelog ALL DEPENDS ${changelog_gz})
foreach(pair IN ITEMS "deze:deze" "tests:deze-tests")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deze)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DEZE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL deze tests)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DEZE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEZE_PACKAGE_NAME deze)
set(CPACK_COMPONENT_DEZE_DESCRIPTION "live agents and tracked contexts beside a repository
deze manages live agents and the tracked contexts of psyche agents under a
data home, and prints how an agent is picked from a repository's agent
registry. Below the data home it follows no link and publishes every file
whole, and what it reported done survives a power cut.")
set(CPACK_DEBIAN_TESTS_PACKAGE_NAME deze-tests)
set(CPACK_DEBIAN_TESTS_PACKAGE_DEPENDS "deze (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TESTS_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_TESTS_DESCRIPTION "installed tests of deze's live commands
The suite razada_zeze runs each command of deze's live group in a fresh
sandbox home and checks its exit code, its output, the files it leaves and
the golden files installed with it. It tests the installed deze unless
DEZE_BINARY names another.")
include(CPack)
