#include "Core/Logging/Kestrix.Core.Logging.History.h"
