// File selections: one file, or a folder with a file pattern, to be copied to a destination folder inside a
// target tree (a disc image). Kept as a quoted seven-field line; expanded into the files they stand for.
#pragma once

#include <memory>
#include <vector>

#include "RTL/System.h"

namespace Kestrix {
class TStrings;
}

namespace ZCForms {

using Kestrix::String;

class TFileSelection {
 public:
  TFileSelection() = default;
  // Parses the line form; an empty text gives the defaults. A line without exactly seven fields raises.
  explicit TFileSelection(const String& text);

  String FPath;
  bool FIsFolder = false;
  bool FRecurse = false;
  String FSize;
  String FRegExprPattern;
  bool FIsRegExpr = false;
  String FDestination = u"\\";

  String AsString();
  // A file has no pattern (the stored one is cleared); a folder without one gets "*.*".
  String GetRegExprPattern();
  static String GenerateSelectionString(const String& path, const String& pattern);
  // The display form: the path, and for a folder its pattern in angle brackets.
  String GetSelection();
  // Adds the files of the folder (path + delimiter + name), those of a folder before its subfolders'.
  // Dot-entries count only with includeHiddenSystem. A pattern that does not compile raises.
  static void ProcessFolder(Kestrix::TStrings* list, const String& path, const String& pattern, bool recurse,
                            bool isRegExpr, bool includeHiddenSystem);
  // Adds what the selection stands for: a folder's files, or the file itself while it exists.
  void ProcessSelection(Kestrix::TStrings* list);
};

class TFileSelectionList {
 public:
  TFileSelectionList() = default;
  // One selection per line; a line that does not parse discards the whole list and raises.
  explicit TFileSelectionList(const Kestrix::TStrings& strings);
  explicit TFileSelectionList(const String& fileName);

  TFileSelection* AddSelection(const String& text);
  void SaveSelections(Kestrix::TStrings* strings);
  // UTF-16LE with a byte-order mark, CR LF after each line, replacing the file atomically.
  void SaveSelectionsToFile(const String& fileName);
  bool DoesSelectionExist(const String& selection, const String& destination);
  TFileSelection* FindSelection(const String& selection, const String& destination);
  void DeleteSelection(const String& selection, const String& destination);
  // Copies made through the line form; the caller owns the result.
  std::unique_ptr<TFileSelectionList> Clone();
  TFileSelection* GetSelectionAtIndex(Kestrix::Integer index);
  Kestrix::Integer GetSelectionCount() const { return static_cast<Kestrix::Integer>(FItems.size()); }

 private:
  void AddAll(const Kestrix::TStrings& strings);
  std::vector<std::unique_ptr<TFileSelection>> FItems;
};

}  // namespace ZCForms
