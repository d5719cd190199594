# Qt for the Windows window, as scripts/windows-qt built it into TALLOWIN_WINDOWS_QT (DLLs, MinGW-w64), found with
# Debian's own Qt 6 host tools (moc, rcc, uic) of the same version.
list(APPEND CMAKE_FIND_ROOT_PATH ${TALLOWIN_WINDOWS_QT})
if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Qt names Windows 10 as the least version its users build for (WINVER, _WIN32_WINNT); the toolchain names Windows
# 7, for the engine and tallowin-collect.exe, and a macro defined twice is an error in our code. The toolchain's
# stands: our code calls nothing newer, and Qt's DLLs carry their own need of Windows 10.
find_package(Qt6 REQUIRED COMPONENTS Core)
get_target_property(qtPlatformDefinitions Qt6::Platform INTERFACE_COMPILE_DEFINITIONS)
list(FILTER qtPlatformDefinitions EXCLUDE REGEX "^(WINVER|_WIN32_WINNT)=")
set_property(TARGET Qt6::Platform PROPERTY INTERFACE_COMPILE_DEFINITIONS "${qtPlatformDefinitions}")

# Every DLL, plugin and translation the window loads, beside the programs, as a seller's copy has them: the programs
# start from build-windows/bin under Wine as they would from the program folder. The MinGW runtime comes with them:
# Qt's DLLs link it as DLLs (the programs themselves link it statically).
set(qt ${TALLOWIN_WINDOWS_QT})
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(COPY ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll ${qt}/bin/Qt6Test.dll DESTINATION ${bin})
file(COPY ${qt}/plugins/platforms/qwindows.dll ${qt}/plugins/platforms/qoffscreen.dll DESTINATION ${bin}/platforms)
file(COPY ${qt}/plugins/styles/qwindowsvistastyle.dll DESTINATION ${bin}/styles)
file(GLOB qtImageFormats ${qt}/plugins/imageformats/*.dll)
file(COPY ${qtImageFormats} DESTINATION ${bin}/imageformats)
file(COPY ${qt}/translations/qt_zh_CN.qm ${qt}/translations/qtbase_zh_CN.qm DESTINATION ${bin}/translations)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The MinGW runtime's ${runtime} was not found (${path})")
    endif()
    file(COPY ${path} DESTINATION ${bin})
endforeach()
