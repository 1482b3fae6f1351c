// The precompiled header of every target kind: the standard library and the class-library headers nearly
// every unit includes, parsed once a kind instead of once a batch.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "RTL/System.h"
#include "RTL/SysUtils.h"
#include "RTL/Classes.h"
#include "RTL/TypInfo.h"
#include "RTL/Reflection.h"
#include "RTL/Variants.h"
#include "RTL/SyncObjs.h"
#include "RTL/Encoding.h"
#include "RTL/DateUtils.h"
#include "RTL/Clock.h"
