; The setup program of zephyls.scr, made by makensis from packaging/windows/CMakeLists.txt, which
; defines VERSION (as the .scr's version resource names it), VERSION_QUAD (the same in four
; numbers), SCR (the built saver), ICON, WIZARD_IMAGE (the welcome and finish pages' picture,
; from make_wizard_image.sh) and OUTFILE.
;
; The saver goes into the system folder, where the Screen Saver Settings list it; the uninstaller
; goes into its own folder under Program Files. The setup program is a 64-bit program like the
; saver, so it sees the 64-bit System32 and the 64-bit registry with no redirection to undo.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zephyls"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SETTINGS_KEY "Software\Nimbrel\ScreenSavers\Zephyls"
!define SAVER "$SYSDIR\zephyls.scr"
!define UNINSTALLER "$INSTDIR\uninstall.exe"
; SystemParametersInfo's SPI_SETSCREENSAVEACTIVE and SPIF_SENDCHANGE.
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_SENDCHANGE 2

Name "Zephyls"
Caption "Zephyls ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zephyls"
BrandingText "Zephyls ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion ${VERSION_QUAD}
VIFileVersion ${VERSION_QUAD}
VIAddVersionKey /LANG=1033 ProductName "Zephyls"
VIAddVersionKey /LANG=1033 CompanyName "Nimbrel"
VIAddVersionKey /LANG=1033 FileDescription "Zephyls Setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "Nimbrel"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_IMAGE}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!define MUI_WELCOMEPAGE_TEXT "This will install the Zephyls screen saver ${VERSION} on your \
computer.$\r$\n$\r$\nRed zephyls glide through a box, light-coloured chasers home in on them, and \
every body trails a smooth line before a grey starfield.$\r$\n$\r$\nThe saver goes into the \
Windows system folder, where the Screen Saver Settings find it. Settings you made with an \
earlier version are kept.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Options"
!define MUI_PAGE_HEADER_SUBTEXT "Choose whether Zephyls becomes your screen saver."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Zephyls is always installed into the system folder. Untick \
the second item to keep your current screen saver; you can choose Zephyls later in the Screen \
Saver Settings."
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Zephyls is installed"
!define MUI_FINISHPAGE_TEXT "The Screen Saver Settings now list Zephyls. Its Settings button \
there sets the camera, the numbers of zephyls and chasers and the starfield density."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the Screen Saver Settings"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenScreenSaverSettings
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Uninstall Zephyls"
!define MUI_PAGE_HEADER_SUBTEXT "Choose whether your Zephyls settings go too."
!define MUI_COMPONENTSPAGE_TEXT_TOP "The screen saver and its entry in the installed apps are \
removed. Your settings stay, for a later install, unless you tick the second item."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Without administrator rights (UAC turned off, or a standard user) nothing could be written to
; the system folder or HKLM: say so and end with ERROR_ELEVATION_REQUIRED instead of failing
; half-way. A silent run only sets the exit code.
!macro REQUIRE_ADMIN
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_ICONSTOP "Administrator rights are needed to change the system folder." \
            /SD IDOK
        SetErrorLevel 740
        Quit
    ${EndIf}
!macroend

Function .onInit
    !insertmacro REQUIRE_ADMIN
FunctionEnd

Function un.onInit
    !insertmacro REQUIRE_ADMIN
FunctionEnd

Function OpenScreenSaverSettings
    Exec '"$SYSDIR\control.exe" desk.cpl,,@screensaver'
FunctionEnd

; $0 += the size of the file $1 in bytes.
Function AddFileSize
    FileOpen $2 $1 r
    FileSeek $2 0 END $3
    FileClose $2
    IntOp $0 $0 + $3
FunctionEnd

Section "Zephyls screen saver" SecSaver
    SectionIn RO
    ; Replaces an older version's file; the settings in HKCU are not touched.
    SetOverwrite on
    SetOutPath $SYSDIR
    File "/oname=zephyls.scr" "${SCR}"
    SetOutPath $INSTDIR
    WriteUninstaller "${UNINSTALLER}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zephyls screen saver"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Nimbrel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${SAVER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.nimbrel.org/zephyls/"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; EstimatedSize is in KiB, rounded up: the saver and the uninstaller.
    StrCpy $0 0
    StrCpy $1 "${SAVER}"
    Call AddFileSize
    StrCpy $1 "${UNINSTALLER}"
    Call AddFileSize
    IntOp $0 $0 + 1023
    IntOp $0 $0 / 1024
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    DetailPrint "Listed Zephyls in the installed apps"
SectionEnd

Section "Use Zephyls as my screen saver" SecCurrent
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "${SAVER}"
    WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
    ; The session caches whether a saver is active: tell it, and the programs that show it.
    System::Call "user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_SENDCHANGE})"
    DetailPrint "Made Zephyls the current screen saver"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecSaver} "The saver, zephyls.scr, in the system folder, \
and its entry in the installed apps."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecCurrent} "Make Zephyls the saver Windows starts when \
the computer is idle."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; True when SCRNSAVE.EXE ($0) names the installed saver: the same path in any case, or the same
; file by its short name, which the Screen Saver Settings may have written.
Function un.NamesOurSaver
    ${If} $0 == "${SAVER}"
        Push 1
        Return
    ${EndIf}
    GetFullPathName /SHORT $1 $0
    GetFullPathName /SHORT $2 "${SAVER}"
    ${If} $1 != ""
    ${AndIf} $1 == $2
        Push 1
    ${Else}
        Push 0
    ${EndIf}
FunctionEnd

Section "un.Zephyls screen saver" SecUnSaver
    SectionIn RO
    ; Another saver the user chose since stays the current one.
    ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${If} $0 != ""
        Call un.NamesOurSaver
        Pop $1
        ${If} $1 == 1
            DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
            DetailPrint "Zephyls is no longer the current screen saver"
        ${EndIf}
    ${EndIf}
    ; A saver or preview that still runs holds the file: it goes at the next restart.
    Delete /REBOOTOK "${SAVER}"
    Delete "${UNINSTALLER}"
    RMDir "$INSTDIR"
    ; Last, so that whoever waits for the entry to go finds the files gone too.
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DetailPrint "Removed Zephyls from the installed apps"
SectionEnd

; Off unless ticked, so a silent uninstall keeps the settings for a later install.
Section /o "un.Remove my Zephyls settings" SecUnSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Nimbrel\ScreenSavers"
    DeleteRegKey /ifempty HKCU "Software\Nimbrel"
    DetailPrint "Removed your Zephyls settings"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSaver} "zephyls.scr, this uninstaller and the entry \
in the installed apps."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "The camera, the counts and the density \
you chose in the saver's settings."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
