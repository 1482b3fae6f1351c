#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
