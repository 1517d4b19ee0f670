# Installs the build into a fresh prefix and checks the desktop integration there.
# Called as: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/pelmora
    share/applications/org.pelmora.Pelmora.desktop
    share/metainfo/org.pelmora.Pelmora.metainfo.xml
    share/icons/hicolor/32x32/apps/org.pelmora.Pelmora.png
    share/icons/hicolor/128x128/apps/org.pelmora.Pelmora.png)
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(READ "${PREFIX}/share/applications/org.pelmora.Pelmora.desktop" entry)
foreach(line "Exec=pelmora %f" "Icon=org.pelmora.Pelmora" "MimeType=application/gpx+xml;application/vnd.ant.fit;")
    string(FIND "${entry}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()

# File managers offer the viewer for GPX files, and for nothing generic.
if(entry MATCHES "text/plain|application/xml|application/octet-stream")
    message(FATAL_ERROR "the desktop entry claims a generic file type")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}"
                            "${PREFIX}/share/applications/org.pelmora.Pelmora.desktop"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate rejects the desktop entry")
    endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
                            "${PREFIX}/share/metainfo/org.pelmora.Pelmora.metainfo.xml"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "appstreamcli rejects the metainfo file")
    endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
