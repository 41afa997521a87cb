#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests run in (Wine's own C: drive and
# registry), once: a crash under test ends the program at once instead of
# starting Wine's debugger, which would wait.
#   wine-prefix.sh WINE PREFIX
set -euo pipefail
wine="$1"
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# The registry is written when the last Wine process of the prefix ends.
if command -v wineserver >/dev/null; then
  wineserver -w
fi
