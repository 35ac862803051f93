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

# hardening_options [RUN...]: the hardening-check options for the features that no program of
# this release can carry, found on a probe built with the release's own flags (dpkg-buildflags,
# every hardening feature asked for) through the command prefix RUN (none: here). Bookworm's
# flags give no control-flow protection on amd64; trixie's do, but its C library's start files
# lack the property, so no program shows it, and branch protection is arm64's. A feature the
# probe has stays required; an option the release's hardening-check does not know is not given.
hardening_options() {
  "$@" sh -c '
    dir=$(mktemp -d) || exit 1
    printf "%s\n" "#include <stdio.h>" "#include <string.h>" \
      "int main(int c, char** v) { char b[64]; strcpy(b, v[0]); puts(b); return c; }" >"$dir/p.c"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    if ! cc $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS) \
           $(dpkg-buildflags --get LDFLAGS) "$dir/p.c" -o "$dir/p" >/dev/null 2>&1; then
      rm -rf "$dir"
      exit 1
    fi
    report=$(hardening-check "$dir/p" 2>&1)
    known=$(hardening-check --help 2>&1)
    rm -rf "$dir"
    for pair in "nocfprotection:Control flow integrity" "nobranchprotection:Branch Protection"; do
      option=${pair%%:*} feature=${pair#*:}
      case "$known" in *"--$option"*) ;; *) continue ;; esac
      case "$report" in *"$feature: no"*) echo "--$option" ;; esac
    done'
}
