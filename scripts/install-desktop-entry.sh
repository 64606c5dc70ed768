#!/usr/bin/env bash
# Registers the client with the desktop as the handler of "orvanel:" URLs:
# writes a desktop entry for the given executable into the user's
# applications folder, installs the product icon into the user's hicolor
# theme and, where xdg-mime is present, makes the entry the default handler of
# x-scheme-handler/orvanel.
#
#   scripts/install-desktop-entry.sh <path-to-orvanel-binary>
#   scripts/install-desktop-entry.sh --uninstall
#
# --uninstall removes the entry, the icons and the handler registration; the
# client's data folders are left alone (the README says where they are).
set -euo pipefail

config_dir="$(cd "$(dirname "$0")/../config" && pwd)"
config_value() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
    "$config_dir/app.conf.json" "$1"
}
scheme="orvanel"
app_id="$(config_value identifier)"
entry_name="$app_id.desktop"
# The window's WM_CLASS class is the product name; docks match the entry by it.
wm_class="$(config_value productName)"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data_home/applications"
icons="$data_home/icons/hicolor"
source_icons="$config_dir/icons"
# Source icon -> hicolor size folder.
declare -A ICON_SIZES=([32x32.png]=32x32 [128x128.png]=128x128 ["128x128@2x.png"]=256x256)

refresh_desktop_database() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" >/dev/null 2>&1 || true
  fi
}

uninstall() {
  rm -f "$applications/$entry_name"
  for size in "${ICON_SIZES[@]}"; do rm -f "$icons/$size/apps/$app_id.png"; done
  # The default-handler line that xdg-mime wrote into the user's mimeapps.list.
  local config="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  if [[ -f "$config" ]]; then
    sed -i "\\|^x-scheme-handler/$scheme=$entry_name;\\?\$|d" "$config"
  fi
  refresh_desktop_database
  echo "removed $entry_name, its icons and its handler registration"
}

if [[ "${1:-}" == "--uninstall" && $# -eq 1 ]]; then
  uninstall
  exit 0
fi
if [[ $# -ne 1 ]]; then
  echo "usage: $0 <path-to-orvanel-binary> | --uninstall" >&2
  exit 64
fi
binary="$(realpath -e -- "$1")" || { echo "no such executable: $1" >&2; exit 66; }
if [[ ! -x "$binary" ]]; then
  echo "not executable: $binary" >&2
  exit 66
fi

# One argument of the Exec key (Desktop Entry Specification, "The Exec key"):
# '%' is always doubled so it is no field code; the argument is quoted only
# when it holds a reserved character, and inside the quotes '"', '`', '$' and
# '\' take a backslash. The string value then escapes every backslash again.
# Some xdg-open versions cannot run a quoted program, so plain paths stay plain.
exec_argument() {
  local text="${1//%/%%}"
  local reserved=$' \t\n"\'\\><~|&;$*?#()`'
  if [[ "$text" == *["$reserved"]* ]]; then
    text="${text//\\/\\\\}"
    text="${text//\"/\\\"}"
    text="${text//\`/\\\`}"
    text="${text//\$/\\\$}"
    text="\"$text\""
  fi
  printf '%s' "${text//\\/\\\\}"
}

case "$binary" in
  *$'\n'* | *$'\r'*) echo "the executable's path holds a line break: $binary" >&2; exit 65 ;;
esac

for source in "${!ICON_SIZES[@]}"; do
  target="$icons/${ICON_SIZES[$source]}/apps"
  mkdir -p "$target"
  install -m 0644 "$source_icons/$source" "$target/$app_id.png"
done
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [[ -f "$icons/index.theme" ]]; then
  gtk-update-icon-cache -q "$icons" >/dev/null 2>&1 || true
fi

mkdir -p "$applications"
entry="$applications/$entry_name"
tmp="$(mktemp "$applications/.${entry_name}.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Orvanel
Comment=Orvanel - AI + Reading + Commerce Platform
Exec=$(exec_argument "$binary") %u
Icon=$app_id
Terminal=false
NoDisplay=false
Categories=Education;Office;
MimeType=x-scheme-handler/$scheme;
StartupNotify=true
StartupWMClass=$wm_class
ENTRY
chmod 0644 "$tmp"
mv -f "$tmp" "$entry"
trap - EXIT
echo "installed $entry"

refresh_desktop_database
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry_name" "x-scheme-handler/$scheme"
  echo "default handler of x-scheme-handler/$scheme: $entry_name"
else
  echo "xdg-mime not found: $entry_name is installed but not made the default handler" >&2
fi
