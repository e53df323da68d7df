#!/bin/sh
# Installs Debian packages into a throw-away copy of this machine's root,
# uses them there and removes them again. The copy is an overlay on / in a
# private mount namespace (unshare -m), chrooted into: the machine itself
# never sees the packages, and dpkg finds their dependencies installed (or
# refuses them, naming what is missing).
#   unshare -m --fork install_and_remove.sh WORK PACKAGE.deb...
# Prints "manual: ...", "version: ...", "python: ..." lines of the installed
# packages, then "left: PATH" for every file of theirs still there after
# purging them. Exits with 77 where no overlay can be mounted (a container
# without the right to).
set -eu
work=$1
shift
mkdir -p "$work/upper" "$work/work" "$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root" || exit 77
mount -t proc proc "$work/root/proc"
mount --rbind /dev "$work/root/dev"
mkdir -p "$work/root/var/tmp/packages"
cp "$@" "$work/root/var/tmp/packages/"
names=$(for deb in "$@"; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')

# shellcheck disable=SC2016,SC2086
chroot "$work/root" /bin/sh -eu -c '
  export DEBIAN_FRONTEND=noninteractive QT_QPA_PLATFORM=offscreen
  cd /var/tmp/packages
  dpkg -i ./*.deb >install.log 2>&1 || { cat install.log; exit 1; }
  echo "manual: $(MANWIDTH=80 man korvatep 2>&1 | head -n 4 | tr -s " \n" " ")"
  for program in QARNEL korvatep korvatep-exporter korvatep-gateway korvatep-sim; do echo "version: $($program --version 2>&1)"; done
  echo "python: $(cd / && /usr/bin/python3 -c "import korvatep; print(korvatep.library_path())" 2>&1)"
  dpkg -L "$@" | sort -u >files.list
  dpkg --purge "$@" >purge.log 2>&1 || { cat purge.log; exit 1; }
  # Our files, and our directories (shared ones like /usr/bin stay)
  while read -r path; do
    if [ -d "$path" ]; then
      case $path in *korvatep*|*qarnel*) echo "left: $path" ;; esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
      echo "left: $path"
    fi
  done <files.list
' sh $names
