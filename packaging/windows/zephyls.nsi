; The setup program of zephyls.scr, made by makensis from packaging/windows/CMakeLists.txt, which
; defines VERSION (as the .scr's version resource names it), VERSION_QUAD (the same in four
; numbers), SCR (the built saver), ICON, WIZARD_IMAGE (the welcome and finish pages' picture,
; from make_wizard_image.sh) and OUTFILE.
;
; The saver goes into the system folder, where the Screen Saver Settings list it; the uninstaller
; goes into its own folder under Program Files (or the folder /D= names). The setup program is a
; 64-bit program like the saver, so it sees the 64-bit System32 and the 64-bit registry with no
; redirection to undo.
;
; The setup owns only what it put there. The uninstall entry is the record of an earlier install:
; the saver in the system folder and the uninstaller its UninstallString names. A zephyls.scr or
; an uninstall.exe found anywhere else was not put there by this setup, and the setup stops
; rather than replace it. The uninstaller removes its own files and its folder only when empty.
;
; The setup runs elevated, possibly as another account than the user's (a standard user types an
; administrator's password), so what belongs to the user is written under HKEY_USERS, in the hive
; of the user logged on to this session, never under HKCU.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zephyls"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SETTINGS_KEY "Software\Nimbrel\ScreenSavers\Zephyls"
; Under the user's hive: the screen saver chosen before the install, put back by the uninstall.
!define PREVIOUS_KEY "Software\Nimbrel\Zephyls Setup"
!define SAVER "$SYSDIR\zephyls.scr"
!define UNINSTALLER "$INSTDIR\uninstall.exe"
; SystemParametersInfo's SPI_SETSCREENSAVEACTIVE and SPIF_SENDCHANGE.
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_SENDCHANGE 2
; WTSQuerySessionInformation's WTS_CURRENT_SESSION, WTSUserName and WTSDomainName.
!define WTS_CURRENT_SESSION -1
!define WTSUserName 5
!define WTSDomainName 7
; The components page's "Space required" line.
!define IDC_SPACEREQUIRED 1023

Name "Zephyls"
!define SETUP_CAPTION "Zephyls ${VERSION} Setup"
!define UNINSTALL_CAPTION "Zephyls ${VERSION} Uninstall"
Caption "${SETUP_CAPTION}"
UninstallCaption "${UNINSTALL_CAPTION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zephyls"
; An upgrade goes where the earlier install went, unless /D= says otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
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
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowCaption
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Options"
!define MUI_PAGE_HEADER_SUBTEXT "Choose whether Zephyls becomes your screen saver."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Zephyls is always installed into the system folder. Untick \
the second item to keep your current screen saver; you can choose Zephyls later in the Screen \
Saver Settings."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowCaption
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowCaption
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Zephyls is installed"
!define MUI_FINISHPAGE_TEXT "The Screen Saver Settings now list Zephyls as \
$\"3D OpenGL Screen Saver$\". Its Settings button there sets the camera, the numbers of \
zephyls and chasers and the starfield density."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the Screen Saver Settings"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenScreenSaverSettings
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowCaption
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_TEXT "Uninstall Zephyls"
!define MUI_PAGE_HEADER_SUBTEXT "Choose whether your Zephyls settings go too."
!define MUI_COMPONENTSPAGE_TEXT_TOP "The screen saver and its entry in the installed apps are \
removed, and the screen saver you had before Zephyls is put back. Your settings stay, for a \
later install, unless you tick the second item."
; Removing frees space: the page's "Space required" line would only say 0.0 KB.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowComponents
!insertmacro MUI_UNPAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowCaption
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

; The registry path under HKEY_USERS of the hive of the user logged on to this session (the string
; form of their SID), or nothing when Windows cannot tell.
Var UserHive
; The uninstaller an earlier install left, from its entry, or nothing.
Var PreviousUninstaller

!macro SETUP_FUNCTIONS PREFIX
; Sets $UserHive. The session's user is the one at the keyboard, whichever account the elevated
; setup runs as.
Function ${PREFIX}FindSessionUser
    StrCpy $UserHive ""
    System::Call "wtsapi32::WTSQuerySessionInformationW(p 0, i ${WTS_CURRENT_SESSION}, \
        i ${WTSUserName}, *p .r1, *i .r2) i .r0"
    ${If} $0 = 0
        Return
    ${EndIf}
    System::Call "kernel32::lstrcpynW(w .r3, p r1, i ${NSIS_MAX_STRLEN})"
    System::Call "wtsapi32::WTSFreeMemory(p r1)"
    System::Call "wtsapi32::WTSQuerySessionInformationW(p 0, i ${WTS_CURRENT_SESSION}, \
        i ${WTSDomainName}, *p .r1, *i .r2) i .r0"
    ${If} $0 = 0
        Return
    ${EndIf}
    System::Call "kernel32::lstrcpynW(w .r4, p r1, i ${NSIS_MAX_STRLEN})"
    System::Call "wtsapi32::WTSFreeMemory(p r1)"
    ; A SID takes at most 68 bytes.
    System::Alloc 256
    Pop $5
    System::Call "advapi32::LookupAccountNameW(p 0, w '$4\$3', p r5, *i 256, \
        w .r6, *i ${NSIS_MAX_STRLEN}, *i .r7) i .r0"
    ${If} $0 <> 0
        System::Call "advapi32::ConvertSidToStringSidW(p r5, *p .r6) i .r0"
        ${If} $0 <> 0
            System::Call "kernel32::lstrcpynW(w .s, p r6, i ${NSIS_MAX_STRLEN})"
            Pop $UserHive
            System::Call "kernel32::LocalFree(p r6)"
        ${EndIf}
    ${EndIf}
    System::Free $5
FunctionEnd

; Pushes 1 when SCRNSAVE.EXE ($0) names the installed saver: the same path in any case, or the same
; file by its short name, which the Screen Saver Settings may have written; else 0.
Function ${PREFIX}NamesOurSaver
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
!macroend
!insertmacro SETUP_FUNCTIONS ""
!insertmacro SETUP_FUNCTIONS "un."

; Ends the setup, before it changed anything, because $0 is there and was not put there by it.
!macro REFUSE_FOREIGN_FILE ADVICE
    MessageBox MB_ICONSTOP "$0 belongs to another program, or was put there by hand: this setup \
does not replace it.$\r$\n$\r$\n${ADVICE}" /SD IDOK
    SetErrorLevel 2
    Quit
!macroend

; Sets $PreviousUninstaller, and stops the setup when a file it would write is there already and no
; earlier install of Zephyls put it there.
Function RefuseForeignFiles
    ClearErrors
    ReadRegStr $PreviousUninstaller HKLM "${UNINSTALL_KEY}" "UninstallString"
    ${If} ${Errors}
        StrCpy $0 "${SAVER}"
        ${If} ${FileExists} $0
            !insertmacro REFUSE_FOREIGN_FILE "Move it elsewhere, then run the setup again."
        ${EndIf}
    ${EndIf}
    ; The entry quotes the path.
    StrCpy $1 $PreviousUninstaller 1
    ${If} $1 == '"'
        StrCpy $PreviousUninstaller $PreviousUninstaller -1 1
    ${EndIf}
    StrCpy $0 "${UNINSTALLER}"
    ${If} ${FileExists} $0
        GetFullPathName $1 $0
        GetFullPathName $2 $PreviousUninstaller
        ${If} $2 == ""
        ${OrIf} $1 != $2
            !insertmacro REFUSE_FOREIGN_FILE "Install Zephyls into a folder of its own: \
/D=<folder> names it."
        ${EndIf}
    ${EndIf}
FunctionEnd

Function .onInit
    !insertmacro REQUIRE_ADMIN
    Call RefuseForeignFiles
    Call FindSessionUser
FunctionEnd

Function un.onInit
    !insertmacro REQUIRE_ADMIN
    Call un.FindSessionUser
FunctionEnd

; Each page adds its own title, a blank, to the window's: the window shows the caption alone.
Function ShowCaption
    SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${SETUP_CAPTION}"
FunctionEnd

Function un.ShowCaption
    SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${UNINSTALL_CAPTION}"
FunctionEnd

Function un.ShowComponents
    Call un.ShowCaption
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $0 $0 ${IDC_SPACEREQUIRED}
    ShowWindow $0 ${SW_HIDE}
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
    ; Replaces an older version's file; the settings in the user's hive are not touched.
    SetOverwrite on
    SetOutPath $SYSDIR
    File "/oname=zephyls.scr" "${SCR}"
    SetOutPath $INSTDIR
    WriteUninstaller "${UNINSTALLER}"
    ; An earlier install into another folder: its uninstaller goes, and its folder when empty.
    ${If} ${FileExists} $PreviousUninstaller
        GetFullPathName $1 $PreviousUninstaller
        GetFullPathName $2 "${UNINSTALLER}"
        ${If} $1 != $2
            Delete $PreviousUninstaller
            ${GetParent} $PreviousUninstaller $1
            RMDir $1
        ${EndIf}
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zephyls screen saver"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Nimbrel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${SAVER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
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
    ${If} $UserHive == ""
        DetailPrint "Windows does not say who is logged on: the screen saver stays as it is"
        Return
    ${EndIf}
    ; The saver chosen before is kept for the uninstall, unless it is this one already (an upgrade,
    ; or a second run): then the record of the first install stays.
    ReadRegStr $0 HKU "$UserHive\${DESKTOP_KEY}" "SCRNSAVE.EXE"
    Call NamesOurSaver
    Pop $1
    ${If} $1 == 0
        ReadRegStr $2 HKU "$UserHive\${DESKTOP_KEY}" "ScreenSaveActive"
        WriteRegStr HKU "$UserHive\${PREVIOUS_KEY}" "SCRNSAVE.EXE" $0
        WriteRegStr HKU "$UserHive\${PREVIOUS_KEY}" "ScreenSaveActive" $2
    ${EndIf}
    WriteRegStr HKU "$UserHive\${DESKTOP_KEY}" "SCRNSAVE.EXE" "${SAVER}"
    WriteRegStr HKU "$UserHive\${DESKTOP_KEY}" "ScreenSaveActive" "1"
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

; $0 = "" deletes the value $1 of the user's desktop key, anything else writes it.
Function un.PutBackDesktopValue
    ${If} $0 == ""
        DeleteRegValue HKU "$UserHive\${DESKTOP_KEY}" $1
    ${Else}
        WriteRegStr HKU "$UserHive\${DESKTOP_KEY}" $1 $0
    ${EndIf}
FunctionEnd

Section "un.Zephyls screen saver" SecUnSaver
    SectionIn RO
    ; The saver chosen before the install comes back, unless the user chose another since.
    ${If} $UserHive != ""
        ReadRegStr $0 HKU "$UserHive\${DESKTOP_KEY}" "SCRNSAVE.EXE"
        Call un.NamesOurSaver
        Pop $1
        ${If} $1 == 1
            ClearErrors
            ReadRegStr $0 HKU "$UserHive\${PREVIOUS_KEY}" "SCRNSAVE.EXE"
            ${If} ${Errors}
                DeleteRegValue HKU "$UserHive\${DESKTOP_KEY}" "SCRNSAVE.EXE"
            ${Else}
                StrCpy $1 "SCRNSAVE.EXE"
                Call un.PutBackDesktopValue
                ReadRegStr $0 HKU "$UserHive\${PREVIOUS_KEY}" "ScreenSaveActive"
                StrCpy $1 "ScreenSaveActive"
                Call un.PutBackDesktopValue
                ${If} $0 == "1"
                    System::Call "user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, \
                        i 1, p 0, i ${SPIF_SENDCHANGE})"
                ${Else}
                    System::Call "user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, \
                        i 0, p 0, i ${SPIF_SENDCHANGE})"
                ${EndIf}
            ${EndIf}
            DetailPrint "Zephyls is no longer the current screen saver"
        ${EndIf}
        DeleteRegKey HKU "$UserHive\${PREVIOUS_KEY}"
        DeleteRegKey /ifempty HKU "$UserHive\Software\Nimbrel"
    ${EndIf}
    ; A saver or preview that still runs holds the file: it goes at the next restart.
    Delete /REBOOTOK "${SAVER}"
    Delete "${UNINSTALLER}"
    ; Only when empty: the folder /D= named may hold other files.
    RMDir "$INSTDIR"
    ; Last, so that whoever waits for the entry to go finds the files gone too.
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DetailPrint "Removed Zephyls from the installed apps"
SectionEnd

; Off unless ticked, so a silent uninstall keeps the settings for a later install.
Section /o "un.Remove my Zephyls settings" SecUnSettings
    ${If} $UserHive != ""
        DeleteRegKey HKU "$UserHive\${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKU "$UserHive\Software\Nimbrel\ScreenSavers"
        DeleteRegKey /ifempty HKU "$UserHive\Software\Nimbrel"
        DetailPrint "Removed your Zephyls settings"
    ${EndIf}
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSaver} "zephyls.scr, this uninstaller and the entry \
in the installed apps; the screen saver you had before comes back."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "The camera, the counts and the density \
you chose in the saver's settings."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
