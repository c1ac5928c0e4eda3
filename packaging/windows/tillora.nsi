; The Windows installer of Tillora, built by scripts/build-installer.sh from the deploy folder
; (makensis -INPUTCHARSET UTF8). The build script defines VERSION (0.1.0), DEPLOY (the deploy
; folder), OUTFILE, SIZE_KB (the program's files), INSTALL_FILES and UNINSTALL_FILES (the lists it
; generates from the deploy folder, so that the uninstaller removes exactly what was installed).
;
; The program goes into Program Files; its settings, journals, tillora.db, the driver trace and
; the page's password go into %ProgramData%\Tillora, named by the marker installed.ini beside
; tillora.exe. Installing again (an upgrade) and uninstalling leave that folder as it is.
;
; Silent: /S installs the default components (the program, the service, the Start menu);
; /PANEL chooses the panel at logon instead of the service, /EMULATOR adds the COM emulator.

Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tillora"
; What the uninstaller must undo besides the files: the emulator's registration.
!define STATE_KEY "Software\Tillora"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\Tillora"
!define WEB_PORT 9515

Name "Tillora"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tillora"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tillora ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "Tillora"
VIAddVersionKey /LANG=1049 "CompanyName" "Tillora"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка Tillora"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Tillora"

Var DataDir      ; %ProgramData%\Tillora
Var Choice       ; the selected one of the service and the panel
Var FinishText

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tillora установлена"
; No check box to start the panel: the page's text (where the data and the password are) gets
; the whole height.
!define MUI_FINISHPAGE_TEXT "$FinishText"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tillora удалена"
!define MUI_FINISHPAGE_TEXT "Программа удалена. Настройки, журналы и база tillora.db остались в $DataDir: при новой установке они будут использованы снова. Если они больше не нужны, удалите эту папку сами."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Russian"

; The data folder of every user's programs, as the marker names it.
!macro SetDataDir
  SetShellVarContext all
  StrCpy $DataDir "$APPDATA\Tillora"
!macroend

; An earlier copy: its own uninstaller removes its program files, its service and its
; registrations (it knows them exactly); the data folder stays. It runs in place (_?=) so that the
; installer waits for it.
Function RemoveEarlierCopy
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\uninstall.exe"
    Return
  ${EndIf}
  DetailPrint "Удаляется прежняя версия из $0 (данные остаются)"
  ExecWait '"$0\uninstall.exe" /S _?=$0' $1
  ${If} $1 != 0
    DetailPrint "Прежняя версия удалена не полностью (код $1)"
  ${EndIf}
  Delete "$0\uninstall.exe"
  RMDir "$0"
FunctionEnd

; The page's password: 16 letters and digits (80 bits) from the system's random numbers, made
; here at install, never part of the installer itself. Pushes it, or "" when there were none.
Function GeneratePassword
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $0 ""
  System::Alloc 16
  Pop $1
  ; BCryptGenRandom(NULL, buffer, 16, BCRYPT_USE_SYSTEM_PREFERRED_RNG)
  System::Call "bcrypt::BCryptGenRandom(p 0, p r1, i 16, i 2) i .r2"
  ${If} $2 == 0
    ${For} $3 0 15
      IntPtrOp $4 $1 + $3
      System::Call "*$4(&i1 .r2)"
      IntOp $2 $2 & 31
      ; 32 signs (no l, o, 0, 1), so that a byte's remainder is even.
      StrCpy $4 "abcdefghijkmnpqrstuvwxyz23456789" 1 $2
      StrCpy $0 "$0$4"
    ${Next}
  ${EndIf}
  System::Free $1
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Программа" SecProgram
  SectionIn RO
  !insertmacro SetDataDir
  Call RemoveEarlierCopy
  !include "${INSTALL_FILES}"
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\installed.ini" w
  FileWrite $0 "; Written by the installer: this copy keeps its settings and data in DataFolder.$\r$\n"
  FileWrite $0 "[Installed]$\r$\nDataFolder=$DataDir$\r$\n"
  FileClose $0

  ; The settings of an earlier installation stay as they are.
  CreateDirectory "$DataDir\Logs"
  ${IfNot} ${FileExists} "$DataDir\tillora.ini"
    SetOutPath "$DataDir"
    File "${DEPLOY}/tillora.ini"
    SetOutPath "$INSTDIR"
  ${EndIf}
  ; The panel runs as the user at the desk and the service as LocalSystem: both write the same
  ; journals and ledger (Users: modify).
  nsExec::Exec '"$SYSDIR\icacls.exe" "$DataDir" /grant *S-1-5-32-545:(OI)(CI)M /T /Q'
  Pop $0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tillora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tillora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tillora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  StrCpy $FinishText "Tillora ${VERSION} установлена в $INSTDIR.$\r$\n$\r$\nНастройки, журналы и база tillora.db: $DataDir (меню «Пуск», Tillora)."
SectionEnd

Section /o "Эмулятор регистратора" SecEmulator
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\tillora-emulator.dll"' $0
  ${If} $0 == 0
    WriteRegDWORD HKLM "${STATE_KEY}" "Emulator" 1
  ${Else}
    DetailPrint "Эмулятор не зарегистрирован (код $0)"
  ${EndIf}
SectionEnd

; The service and the panel share the port: one of the two (radio buttons).
Section "Служба" SecService
  ; The service has no desktop: its questions are answered on the page, on loopback with a
  ; generated password, unless the settings say otherwise already.
  StrCpy $1 "$DataDir\tillora.ini"
  ReadINIStr $0 "$1" "Web" "Port"
  ${If} $0 == ""
    WriteINIStr "$1" "Web" "Port" "${WEB_PORT}"
    WriteINIStr "$1" "Web" "Bind" "127.0.0.1"
  ${EndIf}
  ReadINIStr $0 "$1" "Web" "Password"
  ReadINIStr $2 "$1" "Web" "PasswordFile"
  ${If} $0 == ""
  ${AndIf} $2 == ""
    StrCpy $2 "$DataDir\web-password.txt"
    WriteINIStr "$1" "Web" "PasswordFile" "$2"
  ${EndIf}
  ${If} $2 != ""
  ${AndIfNot} ${FileExists} "$2"
    Call GeneratePassword
    Pop $0
    ${If} $0 == ""
      MessageBox MB_ICONEXCLAMATION "Пароль страницы не создан: впишите его в $2." /SD IDOK
    ${Else}
      FileOpen $3 "$2" w
      FileWrite $3 "$0$\r$\n"
      FileClose $3
    ${EndIf}
  ${EndIf}

  ExecWait '"$INSTDIR\tillora.exe" --install-service --config "$1"' $0
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION "Служба Tillora не установлена (код $0)." /SD IDOK
    SetErrorLevel 2
    Return
  ${EndIf}
  ; A service that cannot start yet (a register not set up) ends at once; it starts with Windows
  ; once the settings are right.
  ExecWait '"$SYSDIR\net.exe" start Tillora' $0
  ReadINIStr $0 "$1" "Web" "Port"
  StrCpy $FinishText "$FinishText$\r$\n$\r$\nСлужба Tillora запускается вместе с Windows. Её страница: http://127.0.0.1:$0/"
  ${If} $2 == ""
    StrCpy $FinishText "$FinishText$\r$\nПароль страницы — в настройках ([Web] Password)."
  ${Else}
    StrCpy $FinishText "$FinishText$\r$\nПароль страницы — в файле $2 (меню «Пуск», Tillora, «Пароль страницы»)."
  ${EndIf}
SectionEnd

Section /o "Панель при входе" SecPanel
  ; At logon it waits in the tray; the Start menu's entry brings its window forward.
  CreateShortcut "$SMSTARTUP\Tillora.lnk" "$INSTDIR\tillora.exe" "--tray"
  StrCpy $FinishText "$FinishText$\r$\n$\r$\nПанель Tillora запускается при входе в Windows; сейчас — из меню «Пуск»."
SectionEnd

Section "Меню «Пуск»" SecStartMenu
  StrCpy $0 "$SMPROGRAMS\Tillora"
  CreateDirectory "$0"
  ${If} ${SectionIsSelected} ${SecPanel}
    CreateShortcut "$0\Tillora.lnk" "$INSTDIR\tillora.exe"
  ${EndIf}
  CreateShortcut "$0\Консоль Tillora.lnk" "$INSTDIR\tillora.com" "--console"
  CreateShortcut "$0\Настройки.lnk" "$WINDIR\notepad.exe" '"$DataDir\tillora.ini"'
  CreateShortcut "$0\Журналы.lnk" "$DataDir\Logs"
  CreateShortcut "$0\Описание.lnk" "$INSTDIR\README.txt"
  ${If} ${SectionIsSelected} ${SecService}
    ReadINIStr $1 "$DataDir\tillora.ini" "Web" "Port"
    WriteINIStr "$0\Страница Tillora.url" "InternetShortcut" "URL" "http://127.0.0.1:$1/"
    ReadINIStr $1 "$DataDir\tillora.ini" "Web" "PasswordFile"
    ${If} $1 != ""
      CreateShortcut "$0\Пароль страницы.lnk" "$WINDIR\notepad.exe" '"$1"'
    ${EndIf}
  ${EndIf}
  CreateShortcut "$0\Удалить Tillora.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Tillora и библиотеки Qt. Данные — в $DataDir."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecEmulator} "Эмулятор регистратора (COM) для проверки без регистратора. Заменяет драйверы производителей: не ставьте его рядом с настоящим."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecService} "Служба Windows, без входа пользователя; вопросы — на странице с паролем."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPanel} "Панель оператора при входе в Windows (вместо службы)."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecStartMenu} "Панель, консоль, настройки, журналы, описание."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  !insertmacro SetDataDir
  StrCpy $Choice ${SecService}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PANEL" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecService}
    !insertmacro SelectSection ${SecPanel}
    StrCpy $Choice ${SecPanel}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/EMULATOR" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecEmulator}
  ${EndIf}
FunctionEnd

Function .onSelChange
  !insertmacro StartRadioButtons $Choice
    !insertmacro RadioButton ${SecService}
    !insertmacro RadioButton ${SecPanel}
  !insertmacro EndRadioButtons
FunctionEnd

Function un.onInit
  ReadINIStr $DataDir "$INSTDIR\installed.ini" "Installed" "DataFolder"
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; Only a service of this copy: a portable copy's service elsewhere stays.
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  StrLen $1 '"$INSTDIR\tillora.exe"'
  StrCpy $0 $0 $1
  ${If} $0 == '"$INSTDIR\tillora.exe"'
    ExecWait '"$INSTDIR\tillora.exe" --uninstall-service' $0
  ${EndIf}
  ReadRegDWORD $0 HKLM "${STATE_KEY}" "Emulator"
  ${If} $0 == 1
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u "$INSTDIR\tillora-emulator.dll"'
  ${EndIf}

  Delete "$SMSTARTUP\Tillora.lnk"
  StrCpy $0 "$SMPROGRAMS\Tillora"
  Delete "$0\Tillora.lnk"
  Delete "$0\Консоль Tillora.lnk"
  Delete "$0\Настройки.lnk"
  Delete "$0\Журналы.lnk"
  Delete "$0\Описание.lnk"
  Delete "$0\Страница Tillora.url"
  Delete "$0\Пароль страницы.lnk"
  Delete "$0\Удалить Tillora.lnk"
  RMDir "$0"

  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\installed.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${STATE_KEY}"
  DetailPrint "Настройки, журналы и tillora.db остались в $DataDir"
SectionEnd
