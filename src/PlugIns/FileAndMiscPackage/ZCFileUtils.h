// Path and file helpers the plug-in's actions share: both delimiters are read, "/" is written. Whether a
// file exists or is read-only the engine's TPathUtils::FileExists and TFileInfo::IsReadOnly say.
#pragma once

#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/SysUtils.h"

namespace ZCFile {

using Kestrix::String;
using Kestrix::StringView;
using Kestrix::TFileInfo;
using Kestrix::TPathUtils;

// The folder part without its trailing delimiter ("" for a bare name, "/" for the root).
String FolderPart(StringView path);
// What follows the last delimiter.
String FileNamePart(StringView path);
String ExcludeTrailingDelimiter(StringView path);
bool HasWildcards(StringView path);
bool DirectoryExists(StringView path);
// Gives the owner the write bit back; the error number or 0.
int ClearReadOnly(StringView path);
// Creates every missing folder of the chain; raises EInOutError with the system's text. An empty path is an
// error, as an empty folder part cannot be created.
void ForceDirectories(StringView dir);

}  // namespace ZCFile
