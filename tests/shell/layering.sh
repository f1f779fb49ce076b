#!/bin/sh
# The program sits on top: no source below src/app may include one of its headers, and the
# services library below the windows includes no window.
src="$1"
found=$(grep -rln '#include "app/' "$src" 2>/dev/null | grep -v "^$src/app/")
if [ -n "$found" ]; then
    echo "these sources include the program (app/):"
    echo "$found"
    exit 1
fi
found=$(grep -rlnE '#include "[a-z]+/ui/|#include <Qt(Widgets|Gui)' "$src/shell" 2>/dev/null)
if [ -n "$found" ]; then
    echo "the shell services include windows or widgets:"
    echo "$found"
    exit 1
fi
exit 0
