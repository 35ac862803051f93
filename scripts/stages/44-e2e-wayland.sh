#!/usr/bin/env bash
# The Linux build under Wayland compositors: GNOME's mutter through XWayland, KDE's KWin and sway
# on the native layer-shell window, each headless in its own D-Bus session, driven through the
# compositor's own input and seen through its own screenshots.
. "$(dirname "$0")/../lib.sh"
stage_begin 44-e2e-wayland build dev qt wayland

stage_dev_build velmora velmora_e2e_tools velmora_e2e_wayland_tools
for comp in mutter kwin sway; do
  # A run takes one to two minutes here and several times that on two cores, where the
  # compositors render in software; a hung compositor must not hold up the rest.
  # shellcheck disable=SC2016  # expanded by the inner shell
  stage_tally "$comp" bash -c 'timeout -k 10 600 bash "$@" 2>&1 |
      grep --line-buffered -v "Failed to set fd limit"; exit "${PIPESTATUS[0]}"' - \
    "$VELMORA_ROOT/tests/e2e/wayland/run.sh" "$comp" "$STAGE_BUILD/velmora" "$STAGE_BUILD/tests/e2e"
done
stage_end
