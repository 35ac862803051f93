// The client glue of the layer shell and xdg-shell, made by wayland-scanner at build time.
#pragma once

#include <wayland-client.h>

// The protocol names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-shell-client-protocol.h"
