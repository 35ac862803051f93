#!/usr/bin/env bash
# The Linux desktop end-to-end stage: the real `velmora` under Xvfb with openbox, driven with
# xdotool; then a quick check of the desktop integration (metainfo, desktop entry); the
# package has a stage of its own.
. "$(dirname "$0")/../lib.sh"
stage_begin 40-e2e-linux build dev qt screen compositors

# The unit stage has built build/dev already; this only fills in what is missing.
stage_dev_build velmora velmora_e2e_tools
stage_tally e2e_linux bash "$VELMORA_ROOT/tests/e2e/linux/run.sh" "$STAGE_BUILD/velmora" \
  "$STAGE_BUILD/tests/e2e"

# Desktop integration: what software centres and menus read.
linux="$VELMORA_ROOT/packaging/linux"
if out=$(appstreamcli validate --no-net "$linux"/*.metainfo.xml 2>&1); then
  stage_pass metainfo_valid
else
  stage_fail metainfo_valid "$(echo "$out" | head -n 5 | tr '\n' ' ')"
fi
if out=$(desktop-file-validate "$linux"/*.desktop 2>&1) && [ -z "$out" ]; then
  stage_pass desktop_entry_valid
else
  stage_fail desktop_entry_valid "$(echo "$out" | head -n 5 | tr '\n' ' ')"
fi
stage_end
