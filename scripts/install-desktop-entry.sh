#!/usr/bin/env bash
# Registers the client with the desktop as the handler of "orvanel:" URLs:
# writes a desktop entry for the given executable into the user's
# applications folder and, where xdg-mime is present, makes it the default
# handler of x-scheme-handler/orvanel.
#
#   scripts/install-desktop-entry.sh <path-to-orvanel-binary>
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <path-to-orvanel-binary>" >&2
  exit 64
fi
binary="$(realpath -e -- "$1")" || { echo "no such executable: $1" >&2; exit 66; }
if [[ ! -x "$binary" ]]; then
  echo "not executable: $binary" >&2
  exit 66
fi

scheme="orvanel"
entry_name="com.orvanel.nuvell.desktop"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"

# The Exec key quotes the path (Desktop Entry Specification, "The Exec key"):
# inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is doubled
# so it is no field code. The string value then escapes every backslash again.
quote_exec_argument() {
  local text="$1"
  text="${text//\\/\\\\}"
  text="${text//\"/\\\"}"
  text="${text//\`/\\\`}"
  text="${text//\$/\\\$}"
  text="${text//%/%%}"
  text="${text//\\/\\\\}"
  printf '"%s"' "$text"
}

case "$binary" in
  *$'\n'* | *$'\r'*) echo "the executable's path holds a line break: $binary" >&2; exit 65 ;;
esac

mkdir -p "$applications"
entry="$applications/$entry_name"
tmp="$(mktemp "$applications/.${entry_name}.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Orvanel
Comment=Orvanel - AI + Reading + Commerce Platform
Exec=$(quote_exec_argument "$binary") %u
Terminal=false
NoDisplay=false
Categories=Education;Office;
MimeType=x-scheme-handler/$scheme;
StartupNotify=true
ENTRY
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"
trap - EXIT
echo "installed $entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry_name" "x-scheme-handler/$scheme"
  echo "default handler of x-scheme-handler/$scheme: $entry_name"
else
  echo "xdg-mime not found: $entry_name is installed but not made the default handler" >&2
fi
