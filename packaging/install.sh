#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Quenrix Transient Designer from this folder into your own folders, without root:
#   VST3 -> ~/.vst3             LV2 -> ~/.lv2
#   quenrix-transient-designer and quenrix-render -> ~/.local/bin
#   menu entry, icons, AppStream data, manual pages, documents -> ~/.local/share
# It lists what it installed in ~/.local/share/quenrix-transient-designer/installed, and
#   ./install.sh --uninstall
# removes exactly those files (and the folders it made, once they are empty).
set -eu
umask 022

name=quenrix-transient-designer
here=$(cd "$(dirname "$0")" && pwd)
case $HOME in
  /*) ;;
  *) echo "install.sh: HOME must be an absolute path" >&2; exit 1 ;;
esac
bin=$HOME/.local/bin
data=${XDG_DATA_HOME:-$HOME/.local/share}
case $data in /*) ;; *) data=$HOME/.local/share ;; esac
vst3=$HOME/.vst3
lv2=$HOME/.lv2
state=$data/$name
manifest=$state/installed

usage() {
  echo "usage: $0 [--uninstall]"
}

# Removes what the manifest lists: files and links first, then the folders it made, deepest
# first and only when empty. Paths outside the folders this script installs into are ignored.
uninstall() {
  [ -f "$manifest" ] || { echo "install.sh: nothing to uninstall ($manifest not found)"; return 0; }
  while IFS= read -r line; do
    kind=${line%% *}
    path=${line#* }
    case $path in
      "$vst3"/* | "$lv2"/* | "$bin"/* | "$data"/*) ;;
      *) continue ;;
    esac
    if [ "$kind" = f ] && { [ -f "$path" ] || [ -L "$path" ]; }; then
      rm -f -- "$path"
    fi
  done <"$manifest"
  dirs=$(sed -n 's/^d //p' "$manifest" | sort -r)
  rm -f -- "$manifest"
  printf '%s\n' "$dirs" | while IFS= read -r dir; do
    case $dir in
      "$vst3" | "$vst3"/* | "$lv2" | "$lv2"/* | "$bin" | "$bin"/* | "$data" | "$data"/* | "$HOME"/.local) rmdir -- "$dir" 2>/dev/null || true ;;
    esac
  done
  echo "removed the Quenrix Transient Designer"
}

# Makes a folder and its missing parents, noting each one it made.
make_dir() {
  missing=""
  dir=$1
  while [ ! -d "$dir" ]; do
    missing="$dir
$missing"
    dir=$(dirname "$dir")
  done
  mkdir -p -- "$1"
  printf '%s' "$missing" | while IFS= read -r made; do
    if [ -n "$made" ]; then printf 'd %s\n' "$made" >>"$log"; fi
  done
  return 0
}

# Copies every file below source into target, noting each file and each folder it made.
copy_tree() {
  source=$1
  target=$2
  (cd "$source" && find . -type d) | sort | while IFS= read -r dir; do
    make_dir "$target/${dir#./}"
  done
  (cd "$source" && find . -type f) | sort | while IFS= read -r file; do
    rel=${file#./}
    cp -- "$source/$rel" "$target/$rel"
    chmod "$(stat -c %a "$source/$rel")" "$target/$rel"
    printf 'f %s\n' "$target/$rel" >>"$log"
  done
}

install_all() {
  if [ -f "$manifest" ]; then uninstall >/dev/null; fi
  log=$(mktemp)
  trap 'rm -f -- "$log"' EXIT
  make_dir "$state"

  rm -rf -- "$vst3/Quenrix_Demo.vst3" "$lv2/Quenrix_Demo.lv2"
  make_dir "$vst3"
  make_dir "$lv2"
  copy_tree "$here/lib/vst3" "$vst3"
  copy_tree "$here/lib/lv2" "$lv2"
  copy_tree "$here/bin" "$bin"
  copy_tree "$here/share" "$data"

  # The menu entry starts the app by its full path: ~/.local/bin is not on every desktop's PATH.
  entry=$data/applications/com.quenrix.transientdesigner.desktop
  sed "s|^Exec=$name|Exec=$bin/$name|" "$entry" >"$entry.new" && mv -- "$entry.new" "$entry"

  cp -- "$log" "$manifest"
  echo "installed the Quenrix Transient Designer:"
  echo "  VST3 $vst3/Quenrix_Demo.vst3"
  echo "  LV2  $lv2/Quenrix_Demo.lv2"
  echo "  app  $bin/$name (and in your desktop's menu), render tool $bin/quenrix-render"
  case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "note: $bin is not on your PATH; add it to start the commands by name" ;;
  esac

  # Libraries the binaries need that this system lacks (JUCE opens the X11 ones at run time).
  lacking=$({
    for f in "$bin/$name" "$bin/quenrix-render" "$vst3"/Quenrix_Demo.vst3/Contents/*-linux/Quenrix_Demo.so; do
      ldd "$f" 2>/dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p'
    done
    for lib in libX11.so.6 libXext.so.6; do
      ldconfig -p 2>/dev/null | grep -q "$lib" || echo "$lib"
    done
  } | sort -u | tr '\n' ' ')
  if [ -n "$lacking" ]; then
    echo "warning: this system lacks $lacking- install them with your package manager" >&2
  fi
  echo "remove it again with: $here/install.sh --uninstall"
}

case ${1:-} in
  "") install_all ;;
  --uninstall) uninstall ;;
  -h | --help) usage ;;
  *) usage >&2; exit 2 ;;
esac
