; The NSIS side of the benchmark: writes the installer's payload files into the same folders of
; the installation that Install_ZEPTAL.exe writes them to, uncompressed. bench/nsis/run.sh
; generates payload.nsh (the File commands) and passes TARGET, OUTFILE, PAYLOAD_NSH and, for the
; variant that shows its window, VISIBLE.
Target ${TARGET}
SetCompress off
SetDatablockOptimize off
RequestExecutionLevel admin
Name "ZEPTAL (NSIS benchmark)"
OutFile "${OUTFILE}"
Page instfiles
!ifdef VISIBLE
    ; Without /S: the progress page with its details list, closed by itself at the end (the
    ; nearest NSIS has to the installer's live log).
    ShowInstDetails show
    AutoCloseWindow true
!else
    ShowInstDetails nevershow
!endif

Function .onInit
    ; The installation that Install_ZEPTAL.exe finds first for FS2004.
    ReadRegStr $INSTDIR HKLM "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0" "EXE Path"
    StrCmp $INSTDIR "" 0 +2
        Abort
FunctionEnd

Section
    !include "${PAYLOAD_NSH}"
    ; Deleted again after a good signature check, as the installer does.
    Delete "$INSTDIR\Modules\GlobalSign Root.exe"
SectionEnd
