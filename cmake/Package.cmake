# The Debian package: cpack -G DEB in a build tree makes
# vlmail_<version>_amd64.deb with the programs in /usr/bin, the encoder
# library in /usr/lib/vlmail, the manual pages and the README. Its Depends
# come from dpkg-shlibdeps over the programs and the library.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlmail)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "call notification mailer of the Vantline answering and fax system")
set(CPACK_PACKAGE_DESCRIPTION
    "After a call the answering system starts vlmail, which e-mails the call's\n"
    "recording (as an MP3) or fax document through the configured SMTP server,\n"
    "with STARTTLS or TLS and a password or OAuth 2.0 login. vlreg writes the\n"
    "settings, vloauth signs in once, vlmp3 makes MP3 files by hand.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(VL_PACKAGE_CONTACT "Vantline support <support@vantline.invalid>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${VL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vlmail_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load libvantenc.so by name at run time; it links LAME, which
# dpkg-shlibdeps finds through the library itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# The package's folders are 0755 whatever the builder's umask: the default
# permissions name the mode, and the script takes the umask back out of it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/FolderModes.cmake)
# The programs and the library go in without their debug symbols.
set(CPACK_STRIP_FILES ON)
include(CPack)
