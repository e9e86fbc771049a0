#!/bin/sh
# Creates the Wine prefix $WINEPREFIX for the tests. Xvfb has no window manager, and a managed
# window makes Wine wait two seconds for one whenever it is hidden or destroyed; the tests'
# windows are therefore unmanaged.
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
