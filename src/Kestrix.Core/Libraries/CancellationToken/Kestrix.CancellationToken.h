// The cancellation token interfaces and their factory, as host programs include them.
#pragma once

#include "RTL/CancellationToken.h"
