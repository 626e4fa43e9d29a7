#!/usr/bin/env bash
# The main window knows no module (the catalog does), module or instrument code reaches the shell
# only through the window services, and nothing below the shell includes it. Prints the offending
# files and fails when any of these breaks.
set -u
src="$1"
status=0
app=$(grep -rlE '#include *"modules/' "$src/app" 2>/dev/null)
if [ -n "$app" ]; then
  echo "src/app includes module headers:"; echo "$app"; status=1
fi
shell=$(grep -rlE '#include *"app/frmMain\.h"' "$src/modules" "$src/instruments" 2>/dev/null)
if [ -n "$shell" ]; then
  echo "module or instrument code includes app/frmMain.h:"; echo "$shell"; status=1
fi
below=$(grep -rlE '#include *"app/' "$src/device" "$src/instruments" "$src/link" "$src/platform" \
  "$src/modules" "$src/settings" 2>/dev/null)
if [ -n "$below" ]; then
  echo "code below the shell includes src/app:"; echo "$below"; status=1
fi
exit $status
