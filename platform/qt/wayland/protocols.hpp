// The client glue of the layer shell, xdg-shell and the relative pointer, made by
// wayland-scanner at build time.
#pragma once

#include <wayland-client.h>

// The protocol names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
