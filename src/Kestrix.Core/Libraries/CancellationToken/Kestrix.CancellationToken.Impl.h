// The default token and source classes, for hosts that derive a token class of their own.
#pragma once

#include "RTL/CancellationToken.h"
