#!/usr/bin/env bash
# A Debian root of another release for the test stages, made with mmdebstrap from the archive
# that this machine's apt already uses, and a way to run a command inside it.
#   scripts/debian-root.sh make SUITE DIR LIST...   makes DIR with the packages of the lists
#       under scripts/packages/, or keeps it when it was made from the same archive with every
#       one of them
#   scripts/debian-root.sh run DIR BUILD CMD...     runs CMD as root inside DIR, the source tree
#       at its own path there and the folder BUILD as its build/, in a mount namespace of its own
# Both need root: mmdebstrap writes the root as its owner, and chroot and the bind mounts do too.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

say() { echo "velmora: $*" >&2; }

# apt_entries [FILE...]: "TYPE URI SUITE COMPONENT..." for every enabled entry of apt's
# sources, in either format (sources.list lines, deb822 .sources paragraphs).
apt_entries() {
  local files=("$@") f
  if [ ${#files[@]} -eq 0 ]; then
    files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  fi
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources)
        awk '
          function flush(  t, u, s, i, j, k, nt, nu, ns, types, uris, suites) {
            if (enabled != "no" && typ != "" && uri != "" && suite != "") {
              nt = split(typ, types, " "); nu = split(uri, uris, " "); ns = split(suite, suites, " ")
              for (i = 1; i <= nt; i++) for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
                print types[i], uris[j], suites[k], comp
            }
            typ = uri = suite = comp = key = ""; enabled = "yes"
          }
          BEGIN { enabled = "yes" }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[ \t]/ { if (key == "suites") suite = suite " " $0; next }
          {
            key = tolower($0); sub(/:.*/, "", key)
            val = $0; sub(/^[^:]*:[ \t]*/, "", val); gsub(/[ \t]+/, " ", val); sub(/ $/, "", val)
            if (key == "types") typ = val
            else if (key == "uris") uri = val
            else if (key == "suites") suite = val
            else if (key == "components") comp = val
            else if (key == "enabled") enabled = tolower(val)
          }
          END { flush() }' "$f"
        ;;
      *)
        # deb [option=value ...] URI SUITE COMPONENT...
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
          awk '($1 == "deb" || $1 == "deb-src") && NF >= 3 { print }'
        ;;
    esac
  done
}

# root_mirrors SUITE HOST_SUITE [FILE...]: the mmdebstrap mirror lines for SUITE, read from the
# entries of apt's sources for this machine's release HOST_SUITE: the archive that serves
# HOST_SUITE, and the -updates and -security suites from the hosts that serve them for it, if
# any. Third-party archives serve no suite of that name and are left out.
root_mirrors() {
  local suite=$1 host=$2
  shift 2
  apt_entries "$@" | awk -v suite="$suite" -v host="$host" '
    $1 != "deb" { next }
    {
      comps = ""
      for (i = 4; i <= NF; i++) comps = comps " " $i
      if (comps == "") comps = " main"
      tail = ""
      if ($3 == host) tail = ""
      else if ($3 == host "-updates") tail = "-updates"
      else if ($3 == host "-security") tail = "-security"
      else next
      line = "deb " $2 " " suite tail comps
      if (!(line in seen)) { seen[line] = 1; order[n++] = line; has[tail] = 1 }
    }
    END { if (has[""]) for (i = 0; i < n; i++) print order[i] }'
}

# list_packages FILE...: the package names of the lists, sorted, each once.
list_packages() {
  local f pkg _
  for f in "$@"; do
    while read -r pkg _; do
      case "$pkg" in ''|'#'*) continue ;; esac
      echo "$pkg"
    done <"$f"
  done | sort -u
}

# root_stamp SUITE MIRRORS PACKAGES: what a root is made from: a line for its release and
# archive, then its packages, one a line.
root_stamp() {
  printf 'velmora root 1 %s\n' "$(printf '%s\n%s\n' "$1" "$2" | sha256sum | cut -d' ' -f1)"
  printf '%s\n' "$3"
}

# root_fits STAMP SUITE MIRRORS PACKAGES: whether the root that STAMP describes serves: the
# same release and archive, and every package wanted among those it has.
root_fits() {
  local want have
  want=$(root_stamp "$2" "$3" "$4")
  [ -f "$1" ] && [ "$(head -n 1 "$1")" = "$(head -n 1 <<<"$want")" ] || return 1
  have=$(tail -n +2 "$1" | sort -u)
  [ -z "$(comm -13 <(echo "$have") <(tail -n +2 <<<"$want" | sort -u))" ]
}

# mounted_under DIR: whether anything is mounted at or below DIR (then it must not be removed).
mounted_under() {
  local dir
  dir=$(realpath -m "$1")
  awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo
}

make_root() {
  local suite=$1 dir=$2 host mirrors packages lists=() name
  shift 2
  for name in "$@"; do lists+=("$(package_list "$name" "$suite")"); done
  if [ "$(id -u)" -ne 0 ]; then
    say "making the $suite root needs root: mmdebstrap --mode=root writes it as its owner, and"
    say "the stage enters it with chroot and bind mounts. Run the stage as root, e.g."
    say "  sudo VELMORA_JOBS=2 scripts/test.sh 60"
    return 1
  fi
  command -v mmdebstrap >/dev/null || { say "mmdebstrap is missing (scripts/packages/roots.txt)"; return 1; }
  host=$(host_suite)
  [ -n "$host" ] || { say "no VERSION_CODENAME in /etc/os-release: which archive to use is unknown"; return 1; }
  mirrors=$(root_mirrors "$suite" "$host")
  if [ -z "$mirrors" ]; then
    say "no Debian archive for $host in /etc/apt/sources.list or /etc/apt/sources.list.d/"
    return 1
  fi
  packages=$(list_packages "${lists[@]}") || return 1
  if [ -d "$dir" ] && root_fits "$dir.stamp" "$suite" "$mirrors" "$packages"; then
    say "the $suite root in $dir has every package asked for"
    return 0
  fi
  local d
  for d in "$dir" "$dir.new"; do
    if mounted_under "$d"; then
      say "something is mounted under $d; it is left as it is"
      return 1
    fi
  done
  rm -rf --one-file-system "$dir" "$dir.new" "$dir.stamp"
  mkdir -p "$(dirname "$dir")"
  say "making the $suite root in $dir from:"
  echo "$mirrors" | sed 's/^/  /' >&2
  local args=()
  while read -r line; do args+=("$line"); done <<<"$mirrors"
  # The smallest set apt itself needs, then the lists' packages without their recommendations.
  # In a mount namespace of its own: what it mounts in the new root cannot outlive it here.
  # Stopped, it stops mmdebstrap, which cleans up after itself.
  unshare -m --propagation private -- mmdebstrap --variant=apt --mode=root --format=directory \
    --quiet --aptopt='APT::Install-Recommends "false"' --aptopt='Acquire::Languages "none"' \
    --dpkgopt=force-unsafe-io --include="$(echo "$packages" | paste -sd, -)" \
    "$suite" "$dir.new" "${args[@]}" >"$dir.log" 2>&1 &
  local pid=$!
  trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid"; exit 143' TERM
  if ! wait "$pid"; then
    tail -n 30 "$dir.log" >&2
    say "mmdebstrap failed; its log is $dir.log"
    return 1
  fi
  mv "$dir.new" "$dir" && root_stamp "$suite" "$mirrors" "$packages" >"$dir.stamp"
}

# run_in_root DIR BUILD CMD...: CMD as root inside DIR with /dev, /proc, /sys, the machine's
# /tmp (where X servers keep their locks, so that displays are shared out fairly), a /run of its
# own, the source tree at the same path as here (what a build writes down reads the same) and
# BUILD over its build/. The mounts live in a private mount
# namespace and go with it; whatever CMD leaves running there is stopped at the end.
run_in_root() {
  local dir=$1 build=$2
  shift 2
  if [ "$(id -u)" -ne 0 ]; then
    say "running in the root needs root (chroot, mounts)"
    return 1
  fi
  [ -x "$dir/bin/bash" ] || { say "no root in $dir"; return 1; }
  mkdir -p "$build"
  # exec: a signal to this process reaches the namespace's first process, which passes it on.
  exec unshare -m --propagation private -- bash -c '
    set -u
    R=$1 tree=$2 build=$3
    shift 3
    mkdir -p "$R$tree" "$R/run"
    mount --rbind /dev "$R/dev" && mount -t proc proc "$R/proc" && mount --rbind /sys "$R/sys" &&
      mount --bind /tmp "$R/tmp" && mount -t tmpfs -o mode=755 tmpfs "$R/run" &&
      mount --bind "$tree" "$R$tree" && mount --bind "$build" "$R$tree/build" || exit 125
    [ -f /etc/resolv.conf ] && [ -f "$R/etc/resolv.conf" ] &&
      mount --bind /etc/resolv.conf "$R/etc/resolv.conf"
    chroot "$R" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" VELMORA_JOBS="${VELMORA_JOBS:-2}" \
      /bin/bash -c "cd \"\$0\" && exec \"\$@\"" "$tree" "$@" &
    child=$!
    trap "kill -TERM $child 2>/dev/null" TERM INT HUP
    wait "$child"
    rc=$?
    # Our namespace holds only what this run started; stop what is left of it.
    ours=$(readlink /proc/self/ns/mnt)
    sweep() {
      local p pid
      for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        [ "$pid" = $$ ] && continue
        [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$ours" ] && kill "-$1" "$pid" 2>/dev/null
      done
    }
    sweep TERM
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      left=0
      for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = $$ ] && continue
        [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$ours" ] && left=1 && break
      done
      [ "$left" -eq 0 ] && break
      sleep 1
    done
    sweep KILL
    exit "$rc"' - "$dir" "$VELMORA_ROOT" "$build" "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    make) shift; [ $# -ge 2 ] || { say "usage: $0 make SUITE DIR LIST..."; exit 2; }; make_root "$@" ;;
    run) shift; [ $# -ge 3 ] || { say "usage: $0 run DIR BUILD CMD..."; exit 2; }; run_in_root "$@" ;;
    *) say "usage: $0 make SUITE DIR LIST... | run DIR BUILD CMD..."; exit 2 ;;
  esac
fi
