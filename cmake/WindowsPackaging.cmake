# The Windows folder, zipped by CPack from a cross build configured with
# -DDEZE_INSTALLED_TESTS=ON: deze.exe in bin/, the suite and its golden files
# in tests/, which the suite finds from wherever the folder is unpacked.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt
  COMPONENT deze)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME deze)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME deze-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL deze tests)
include(CPack)
