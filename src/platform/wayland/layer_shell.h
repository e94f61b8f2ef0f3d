// The layer shell's generated client glue, readable from C++: the protocol names a
// parameter `namespace`, which C++ keeps for itself.
#pragma once

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
