# shellcheck shell=bash
# A clean build root as Debian's buildds and sbuild use: `mmdebstrap --variant=buildd` (the
# Essential and build-essential packages) plus this package's Build-Depends, an ordinary user
# to build as, and the locales the builds run under. Sourced, with $root set to the checkout.
# Needs root (mmdebstrap's root mode and chroot) and the archive the machine's apt reads.

# The locales every build in a root runs its tests under.
BUILDD_LOCALES="C.UTF-8 de_DE.UTF-8 ja_JP.UTF-8"
BUILDD_USER=builder

# buildd_mirrors [FILE...]: the archive URIs that the machine's apt sources (deb822 and
# one-line, FILE... in place of them) use for Debian, two lines: the main archive, then the
# security one; deb.debian.org's where they name none. Commented, disabled and deb-src
# entries do not count.
buildd_mirrors() {
  local files=("$@") uris
  if [ ${#files[@]} -eq 0 ]; then
    shopt -s nullglob
    files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    shopt -u nullglob
  fi
  # A deb822 paragraph counts when its Types name deb and it is not disabled.
  uris=$( { [ ${#files[@]} -eq 0 ] || cat "${files[@]}" 2>/dev/null; echo; } | awk '
    function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no") print uris
                       types = uris = ""; enabled = "yes" }
    BEGIN { enabled = "yes" }
    /^[[:space:]]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0; next }
    /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0; next }
    /^Enabled:/ { sub(/^Enabled:[[:space:]]*/, ""); enabled = tolower($0); next }
    /^deb[[:space:]]/ { sub(/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?/, ""); print $1 }
    END { flush() }' |
    tr ' ' '\n' | grep -E '^https?://' | awk '!seen[$0]++')
  echo "$uris" | grep -v -- '-security' | head -n 1 | grep . || echo http://deb.debian.org/debian
  echo "$uris" | grep -- '-security' | head -n 1 | grep . ||
    echo http://deb.debian.org/debian-security
}

# buildd_sources RELEASE [FILE...]: the one-line sources of RELEASE on the machine's archive
# (as buildd_mirrors reads it).
buildd_sources() {
  local release=$1 main security
  shift
  { read -r main; read -r security; } < <(buildd_mirrors "$@")
  echo "deb $main $release main"
  echo "deb $main $release-updates main"
  echo "deb $security $release-security main"
}

# buildd_root RELEASE CACHE: makes CACHE/buildd-RELEASE.tar (kept while debian/control and the
# sources stay the same, so a later run only unpacks it) and prints its path. Its log is
# CACHE/buildd-RELEASE.log.
buildd_root() {
  local release=$1 cache=$2 key tarball log
  mkdir -p "$cache" || return 1
  tarball="$cache/buildd-$release.tar"
  log="$cache/buildd-$release.log"
  key=$( { buildd_sources "$release"; cat "$root/debian/control"; echo "$BUILDD_LOCALES"
           declare -f buildd_make_root; } | sha256sum | cut -c1-16)
  if [ -s "$tarball" ] && [ "$(cat "$tarball.key" 2>/dev/null)" = "$key" ]; then
    echo "$tarball"
    return 0
  fi
  rm -f "$tarball" "$tarball.key"
  # mmdebstrap writes a tarball where the name ends in .tar.
  if ! buildd_make_root "$release" "$cache/buildd-$release.new.tar" >"$log" 2>&1; then
    rm -f "$cache/buildd-$release.new.tar"
    echo "buildd root for $release: $(tail -n 5 "$log" | tr '\n' ' ')" >&2
    return 1
  fi
  mv "$cache/buildd-$release.new.tar" "$tarball" && echo "$key" >"$tarball.key" && echo "$tarball"
}

# buildd_make_root RELEASE TARBALL: the root itself. The Build-Depends come from debian/control
# through apt-get build-dep, as sbuild installs them; the locales are made with localedef.
buildd_make_root() {
  local release=$1 tarball=$2 control
  control=$(mktemp -d) && mkdir "$control/debian" &&
    cp "$root/debian/control" "$control/debian/control" || return 1
  buildd_sources "$release" |
    mmdebstrap --variant=buildd --mode=root --include=locales,ca-certificates \
      --setup-hook='mkdir -p "$1/tmp/velmora-control"' \
      --setup-hook="copy-in $control/debian /tmp/velmora-control" \
      --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q /tmp/velmora-control' \
      --customize-hook='rm -rf "$1/tmp/velmora-control"' \
      --customize-hook='for l in de_DE ja_JP; do chroot "$1" localedef -i $l -f UTF-8 $l.UTF-8 || exit 1; done' \
      --customize-hook="chroot \"\$1\" useradd -m -s /bin/sh $BUILDD_USER" \
      "$release" "$tarball" -
  local rc=$?
  rm -rf "$control"
  return $rc
}

# buildd_enter DIR CMD...: runs CMD as root in the unpacked root DIR, with /proc and /dev
# mounted in a mount namespace of its own (gone when CMD ends).
buildd_enter() {
  local dir=$1
  shift
  unshare -m --propagation private sh -c '
    dir=$1; shift
    mount -t proc proc "$dir/proc" && mount --rbind /dev "$dir/dev" &&
      mount -t tmpfs tmpfs "$dir/dev/shm" &&
      exec chroot "$dir" "$@"' _ "$dir" "$@"
}

# buildd_as_user DIR CMD...: CMD as the build user in DIR, with a builder's environment only.
buildd_as_user() {
  local dir=$1
  shift
  buildd_enter "$dir" setpriv --reuid="$BUILDD_USER" --regid="$BUILDD_USER" --init-groups \
    env -i HOME="/home/$BUILDD_USER" USER="$BUILDD_USER" LOGNAME="$BUILDD_USER" \
    PATH=/usr/local/bin:/usr/bin:/bin "$@"
}
