// The log file's layout and its upgrades. A log file holds four tables under fixed names (ZCLog, ZCMessages,
// ZCAdmin, ZCBuildHistory), so a copied or renamed log still finds its tables. The schema version lives in
// ZCAdmin as the one row ('Version', n).
#pragma once

#include <functional>

#include "RTL/SysUtils.h"

namespace Kestrix {

class TSQLiteDatabase;

// Progress of opening, upgrading and packing a log for a host: a text, a percentage and whether the progress
// display should close.
using TDBProgressCallback = std::function<void(const String& progressMessage, Integer progressPercent, bool closeMessage)>;

inline constexpr Integer LogSchemaVersion = 109;

// Creates the tables of the current layout in an empty database and stores the current version, in one
// transaction.
void BuildDatabase(TSQLiteDatabase& db);
// The stored version; EAssertionFailed unless exactly one "Version" row exists.
Integer GetTableVersion(TSQLiteDatabase& db);
// Brings a file of an older version to the current one, step by step, each step in its own transaction.
void UpgradeDatabase(TSQLiteDatabase& db, Integer version, const TDBProgressCallback& progressCallback);
// Whether every table of the file has the current layout (columns, their types and the indexes).
bool HasLatestLayout(TSQLiteDatabase& db);

}  // namespace Kestrix
