#!/usr/bin/env bash
# The main window knows no module (the catalog does), and module or instrument code reaches the
# shell only through the window services. Prints the offending files and fails when either breaks.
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
exit $status
