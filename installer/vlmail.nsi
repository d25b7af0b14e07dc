; The installer of the Windows programs, made by the Windows build's target
; "installer" (installer/CMakeLists.txt):
;
;   makensis -DVERSION=1.0.0 -DPAYLOAD=<folder> -DOUTFILE=<setup.exe> vlmail.nsi
;
; PAYLOAD holds what goes into the program folder, and payload.nsh, which
; lists it (the macros VlInstallFiles and VlRemoveFiles).
;
; For every computer: the programs go into the 64-bit Program Files and the
; uninstaller's entry into HKLM. The installer writes nothing below
; HKEY_CURRENT_USER: the mailer's key and the product's settings key are the
; product's.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
; A file that cannot be written (say one that still runs from an earlier
; update, see VlReplaceRunning) lets the user retry or stops the installer
; (silently: exit status 2); it never goes on with the old file in place.
AllowSkipFiles off

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define PRODUCT "Vantline vlmail"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vlmail"
; Where the mailer keeps its sign-in and where the Windows programs write
; their logs (src/platform/registry/RegistryPlaceWin.cpp, src/ui/JournalWin.cpp).
!define MAIL_KEY "Software\Brenvik\Vantline\VLMAIL"
!define DATA_FOLDER "$LOCALAPPDATA\Vantline"

; VlReplaceRunning NAME: makes way for a new NAME in the program folder
; while the old one may be running (the product starts vlmail.exe after
; every call, and it loads vantenc.dll). A running program's file cannot be
; replaced or deleted, but it can be renamed: it goes on running as
; NAME.old, which is deleted as soon as it can be (at the latest when
; Windows starts again, or by the uninstaller).
!macro VlReplaceRunning NAME
  Delete "$INSTDIR\${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Delete "$INSTDIR\${NAME}.old"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
    Delete /REBOOTOK "$INSTDIR\${NAME}.old"
  ${EndIf}
!macroend
!include "${PAYLOAD}\payload.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vantline\vlmail"
; An update goes where the last installation went, /D= included.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "Brenvik"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Brenvik"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
SpaceTexts none
!insertmacro MUI_PAGE_LICENSE "${PAYLOAD}\LICENCE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "-Programs"
  SetOutPath "$INSTDIR"
  !insertmacro VlInstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brenvik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vlmail.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Programs and manuals" UnPrograms
  SectionIn RO
  !insertmacro VlRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  ; Folders only when empty: files of the office's own stay, and the
  ; product may share the Vantline folder.
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Vantline"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The mailer's own traces of this Windows user: the OAuth 2.0 tokens that
; vlmail and vloauth saved into the mailer's key, the token lock and the
; logs. The values the product and the administrator wrote (server, login,
; the OAuth2 client and addresses, the product's settings key) stay.
Section /o "un.Saved sign-in (OAuth 2.0 tokens) and logs" UnSignIn
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Access Token"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Token Expires"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Access Token Issuer"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Access Token Client"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Access Token Scope"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Refresh Token"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Refresh Token Issuer"
  DeleteRegValue HKCU "${MAIL_KEY}" "OAuth2 Refresh Token Client"
  Delete "${DATA_FOLDER}\vlmail.token-lock"
  Delete "${DATA_FOLDER}\vlmail.log"
  Delete "${DATA_FOLDER}\vlmail.log.old"
  Delete "${DATA_FOLDER}\vlmp3.log"
  Delete "${DATA_FOLDER}\vlmp3.log.old"
  Delete "${DATA_FOLDER}\vloauth.log"
  Delete "${DATA_FOLDER}\vloauth.log.old"
  RMDir "${DATA_FOLDER}"
SectionEnd

; /PURGE chooses the saved sign-in too, for a silent uninstall (/S /PURGE).
Function un.onInit
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSignIn}
  ${EndIf}
FunctionEnd
