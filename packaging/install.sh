#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Quenrix Transient Designer from this folder into your own folders, without root:
#   VST3 -> ~/.vst3             LV2 -> ~/.lv2             CLAP -> ~/.clap
#   VST3 presets -> ~/.vst3/presets/Quenrix/Quenrix_Demo (the LV2's are in its bundle)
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
clap=$HOME/.clap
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
      "$vst3"/* | "$lv2"/* | "$clap"/* | "$bin"/* | "$data"/*) ;;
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
      "$vst3" | "$vst3"/* | "$lv2" | "$lv2"/* | "$clap" | "$clap"/* | "$bin" | "$bin"/* | "$data" | "$data"/* | "$HOME"/.local) rmdir -- "$dir" 2>/dev/null || true ;;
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

# Which of the given libraries the system's loader cannot find, one a line. The loader itself
# is asked, as a host's dlopen would search: it preloads them into the render tool and lists
# what it loaded (ldd), from its cache where there is one and from its own folders where not.
# Libraries that those libraries need and that are missing are named too.
unloadable() {
  listed=$(LD_PRELOAD="$*" ldd "$bin/quenrix-render" 2>/dev/null || true)
  for lib in "$@"; do
    printf '%s\n' "$listed" | grep -q "^[[:space:]]*$lib => /" || echo "$lib"
  done
  printf '%s\n' "$listed" | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p'
}

# The libraries the binaries need that this system lacks: those they link (FreeType,
# fontconfig, ALSA and glibc's), and the X11 ones JUCE opens when it opens a window.
report_libraries() {
  lacking=$({
    for f in "$bin/$name" "$bin/quenrix-render" "$vst3"/Quenrix_Demo.vst3/Contents/*-linux/Quenrix_Demo.so \
      "$lv2/Quenrix_Demo.lv2/libQuenrix_Demo.so" "$clap/Quenrix_Demo.clap"; do
      ldd "$f" 2>/dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p'
    done
    unloadable libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2
  } | sort -u | tr '\n' ' ')
  if [ -n "$lacking" ]; then
    echo "warning: this system lacks $lacking- install them with your package manager" >&2
  else
    echo "this system has every library the plug-ins, the app and the render tool need"
  fi
  if [ -n "$(unloadable liblilv-0.so.0)" ]; then
    echo "note: quenrix-render renders through an LV2 only where lilv (liblilv-0.so.0) is installed; nothing else needs it"
  fi
}

install_all() {
  if [ -f "$manifest" ]; then uninstall >/dev/null; fi
  log=$(mktemp)
  trap 'rm -f -- "$log"' EXIT
  make_dir "$state"

  rm -rf -- "$vst3/Quenrix_Demo.vst3" "$lv2/Quenrix_Demo.lv2" "$clap/Quenrix_Demo.clap"
  make_dir "$vst3"
  make_dir "$lv2"
  make_dir "$clap"
  copy_tree "$here/lib/vst3" "$vst3"
  copy_tree "$here/lib/lv2" "$lv2"
  copy_tree "$here/lib/clap" "$clap"
  copy_tree "$here/bin" "$bin"
  for part in "$here"/share/*; do
    [ "$part" = "$here/share/vst3" ] || copy_tree "$part" "$data/${part##*/}"
  done
  # The VST3 presets go where VST3 hosts look for a user's presets (the user's own presets
  # there stay: only the listed files are ever removed).
  if [ -d "$here/share/vst3/presets" ]; then
    copy_tree "$here/share/vst3/presets" "$vst3/presets"
  fi

  # The menu entry starts the app by its full path: ~/.local/bin is not on every desktop's PATH.
  entry=$data/applications/com.quenrix.transientdesigner.desktop
  sed "s|^Exec=$name|Exec=$bin/$name|" "$entry" >"$entry.new" && mv -- "$entry.new" "$entry"

  cp -- "$log" "$manifest"
  echo "installed the Quenrix Transient Designer:"
  echo "  VST3 $vst3/Quenrix_Demo.vst3"
  echo "  LV2  $lv2/Quenrix_Demo.lv2"
  echo "  CLAP $clap/Quenrix_Demo.clap"
  echo "  VST3 presets $vst3/presets/Quenrix/Quenrix_Demo"
  echo "  app  $bin/$name (and in your desktop's menu), render tool $bin/quenrix-render"
  case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "note: $bin is not on your PATH; add it to start the commands by name" ;;
  esac

  report_libraries
  echo "remove it again with: $here/install.sh --uninstall"
}

case ${1:-} in
  "") install_all ;;
  --uninstall) uninstall ;;
  -h | --help) usage ;;
  *) usage >&2; exit 2 ;;
esac
