// What the project's two side files share: their path beside the project file, element names made from
// user texts, and reading and writing the XML under the cross-process file mutex.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "Core/Classes/Kestrix.Core.Classes.FileMutex.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

class TXMLDocument;
class TXMLNode;

// The lock of one side file: the file mutex across processes, and a plain lock so that the threads of one
// process take turns with the mutex object.
struct TSideFileLock {
  std::mutex Access;
  TFileMutex File;
};

struct TSideFiles {
  // The project path with its extension replaced by extension; empty for an empty project path.
  static String SideFileName(const String& projectFileName, const String& extension);
  static bool Exists(const String& path);

  // Variable and value names become element names. A character a name may not hold there is written as
  // "_xHHHH_" (a literal "_x" as "_x005F_x", an empty name as "_x_"); valid names stay as they are.
  static String EncodeElementName(const String& name);
  static String DecodeElementName(const String& name);

  // The parsed file (blank text between elements dropped); what names the file being read in the error,
  // which raises "Error loading <what> (<path>): <reason>".
  static Ref<TXMLDocument> Load(const String& path, TSideFileLock& lock, const String& what);
  // Writes a new document whose root element is "project": build fills that element holding ownerLock, which
  // also clears modified, so that a change made while the file is written marks it modified again. The
  // document is indented by 2 and replaces the file, without an XML declaration; an empty path writes nothing.
  // A failure raises "Error saving <what> : <path>" CR LF and the reason, sets modified again when the save
  // had cleared it, and leaves the old file as it was.
  static void Save(const String& path, TSideFileLock& lock, const String& what, std::mutex& ownerLock,
                   std::atomic<bool>& modified, const std::function<void(TXMLDocument& document, TXMLNode& project)>& build);
};

}  // namespace Kestrix
