; The Windows installer of Tallowin, made by scripts/windows-installer with Debian's makensis:
;   makensis -DVERSION=3.61 -DSTAGE=<staged program folder> -DFILES=<install list> -DREMOVE=<uninstall list>
;            -DOUT=<installer file> installer/tallowin.nsi
; It installs for the current user only (no administrator): the program folder is also the run directory, where the
; program keeps its options, category schemas, recovery files and copied-items library, so it must stay writable,
; which a folder under "Program Files" is not. The uninstaller removes what it installed and nothing of the seller's
; unless the seller ticks that on its page.

; A 64-bit installer for a 64-bit program: it also runs where only 64-bit programs run (Wine's wine64).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Tallowin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallowin"
!define SETTINGS_KEY "Software\Tallowin"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\Tallowin"
; A later installer goes where the first one put the program.
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tallowin.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 Tallowin"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PRODUCT}"

Section "程序" SectionProgram
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\卸载 Tallowin.exe"

    CreateDirectory "$SMPROGRAMS\Tallowin"
    ${If} ${FileExists} "$INSTDIR\tallowin.exe"
        CreateShortCut "$SMPROGRAMS\Tallowin\Tallowin.lnk" "$INSTDIR\tallowin.exe"
        CreateShortCut "$DESKTOP\Tallowin.lnk" "$INSTDIR\tallowin.exe"
    ${EndIf}
    CreateShortCut "$SMPROGRAMS\Tallowin\卸载 Tallowin.lnk" "$INSTDIR\卸载 Tallowin.exe"

    WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tallowin.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\卸载 Tallowin.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\卸载 Tallowin.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.程序" UnSectionProgram
    SectionIn RO
    SetShellVarContext current
    Delete "$DESKTOP\Tallowin.lnk"
    Delete "$SMPROGRAMS\Tallowin\Tallowin.lnk"
    Delete "$SMPROGRAMS\Tallowin\卸载 Tallowin.lnk"
    RMDir "$SMPROGRAMS\Tallowin"
    ; Only the files this installer put there, by name: the seller's files beside them stay.
    !include "${REMOVE}"
    Delete "$INSTDIR\卸载 Tallowin.exe"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; Off unless ticked, and never in a silent uninstall: options, category schemas, recovery files and the library.
Section /o "un.我的设置、类目缓存、恢复文件和已采集宝贝资料库" UnSectionSellerFiles
    ; All of them live in the options folder of the program folder.
    RMDir /r "$INSTDIR\options"
SectionEnd

Section "-un.folder"
    ; Removed only when nothing is left in it.
    RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSectionProgram} "删除程序文件和快捷方式。"
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSectionSellerFiles} "同时删除程序文件夹中的设置、类目缓存、恢复文件和已采集宝贝资料库。数据包不在程序文件夹中，不会被删除。"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
