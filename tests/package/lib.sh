# Shared by the package checks: sourced, with $root set to the checkout.

# copy_sources DIR: the files of the checkout as they are in the working tree (tracked and new,
# not ignored) into DIR, nothing built; outside git, everything but build/ and .git.
copy_sources() {
  mkdir -p "$1"
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
       tar --null -T - -cf - 2>/dev/null) | tar -xf - -C "$1"
  else
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$1"
  fi
}

# other_environment: what a second build changes besides its folder and time, in the subshell
# that runs it: another time zone (14 hours ahead of UTC), another umask, another locale.
other_environment() {
  umask 0002
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
}
