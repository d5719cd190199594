# The libraries of the Windows build (MinGW-w64), as scripts/windows-deps built them into TALLOWIN_WINDOWS_DEPS:
# static, under the names the Linux build finds them by. ICU and OpenSSL have no part here: the engine uses the
# system's code-page functions and CNG on Windows.
set(deps ${TALLOWIN_WINDOWS_DEPS})
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(GTest CONFIG)

function(tallowin_static_library name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "FILES;INCLUDES;DEFINITIONS;LINKS")
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    list(TRANSFORM ARG_FILES PREPEND ${deps}/lib/)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
        INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}" INTERFACE_LINK_LIBRARIES "${ARG_FILES};${ARG_LINKS}")
endfunction()

tallowin_static_library(PkgConfig::PCRE2 FILES libpcre2-8.a INCLUDES ${deps}/include DEFINITIONS PCRE2_STATIC)
tallowin_static_library(PkgConfig::MINIZIP FILES libminizip.a INCLUDES ${deps}/include ${deps}/include/minizip
    LINKS ZLIB::ZLIB)
tallowin_static_library(SQLite::SQLite3 FILES libsqlite3.a INCLUDES ${deps}/include)
# minizip again after libxlsxwriter: static libraries are searched in order.
tallowin_static_library(PkgConfig::XLSXWRITER FILES libxlsxwriter.a libminizip.a libz.a INCLUDES ${deps}/include)

# One program file each: no MinGW runtime DLLs to find under Wine or on a user's machine.
add_link_options(-static)
