# Makes the Debian package, unpacks it into a scratch root, and runs and checks what is there.
# Called as: cmake -DBUILD_DIR=... -DWORK=... -DSAMPLE=... -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE log
                ERROR_VARIABLE log)
file(GLOB packages "${WORK}/pelmora_*.deb")
list(LENGTH packages count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made no package:\n${log}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT packages MATCHES "/pelmora_[0-9]+\\.[0-9]+\\.[0-9]+_${arch}\\.deb$")
    message(FATAL_ERROR "the package is not named pelmora_<version>_${arch}.deb: ${packages}")
endif()

function(field name out)
    execute_process(COMMAND dpkg-deb -f "${packages}" "${name}" OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Depends depends)
field(Section section)
field(Description description)
if(NOT depends MATCHES "libqt6widgets6" OR NOT depends MATCHES "libexpat1"
   OR NOT depends MATCHES "libzip4")
    message(FATAL_ERROR "dependencies not worked out from the binary: '${depends}'")
endif()
if(section STREQUAL "" OR description STREQUAL "")
    message(FATAL_ERROR "the package lacks a section or a description")
endif()

set(root "${WORK}/root")
execute_process(COMMAND dpkg-deb -x "${packages}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed")
endif()
foreach(path
        usr/bin/pelmora
        usr/share/applications/org.pelmora.Pelmora.desktop
        usr/share/metainfo/org.pelmora.Pelmora.metainfo.xml
        usr/share/icons/hicolor/128x128/apps/org.pelmora.Pelmora.png
        usr/share/man/man1/pelmora.1.gz
        usr/share/doc/pelmora/copyright)
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "not in the package: ${path}")
    endif()
endforeach()

execute_process(COMMAND "${root}/usr/bin/pelmora" --version RESULT_VARIABLE result
                OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^pelmora [0-9]")
    message(FATAL_ERROR "the packaged pelmora --version failed: ${result} '${version}'")
endif()
execute_process(COMMAND "${root}/usr/bin/pelmora" --render "${SAMPLE}" -o "${WORK}/sample.png"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
file(READ "${WORK}/sample.png" head LIMIT 8 HEX)
if(NOT result EQUAL 0 OR NOT head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "the packaged pelmora --render failed: ${result} ${errors}")
endif()

execute_process(COMMAND desktop-file-validate
                        "${root}/usr/share/applications/org.pelmora.Pelmora.desktop"
                RESULT_VARIABLE result)
execute_process(COMMAND appstreamcli validate --no-net
                        "${root}/usr/share/metainfo/org.pelmora.Pelmora.metainfo.xml"
                RESULT_VARIABLE result2 OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT result2 EQUAL 0)
    message(FATAL_ERROR "the packaged desktop entry or metainfo does not validate")
endif()

# Any error or warning from lintian fails; its informational notes do not.
find_program(LINTIAN lintian)
if(LINTIAN)
    execute_process(COMMAND "${LINTIAN}" --fail-on error,warning "${packages}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lintian finds fault with the package:\n${report}")
    endif()
endif()
file(REMOVE_RECURSE "${WORK}")
