/*
 * Turns file and folder selections into quoted lines and back, and expands them into file names.
 * The TFileSelection constructor reads the line that AsString writes, and saving, loading and
 * cloning a list go through this pair. ProcessSelection hands a folder to ProcessFolder, which
 * prepares one name matcher and lets TFileSelectionWalk descend with it. The getters can write:
 * GetRegExprPattern normalises the stored pattern, and GetSelection and AsString call it.
 */
#include "FileSelections.h"

#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "RTL/FindFiles.h"
#include "RTL/SysUtils.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

namespace ZCForms {

using namespace Kestrix;

namespace {

// Quotes doubled, so a path holding one reads back as it was written.
String FileSelectionQuoted(const String& field) {
  String out;
  out.reserve(field.size() + 2);
  out += u'"';
  for (Char c : field) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

String FileSelectionYesNo(bool value) { return value ? u"YES" : u"NO"; }

// Any field other than "YES", in whatever case, reads as no; nothing is raised.
bool FileSelectionIsYes(const String& field) { return UpperCase(field) == u"YES"; }

// One state for the whole descent: Guard has to be shared by all levels to recognise a folder
// already entered. Expression, when set, replaces Mask.
struct TFileSelectionWalk {
  TStrings* List;
  TWildcardMask Mask;
  Ref<IRegularExpression> Expression;
  bool Recurse;
  bool IncludeHidden;
  TFolderGuard Guard;

  void Folder(const String& path) {
    String base = path;
    if (base.empty() || base.back() != u'/') base += u'/';
    TDirectoryListing listing(base);
    // A folder reached a second time (a link back up the tree) is not walked again.
    if (!listing.Ok() || !Guard.Enter(listing)) return;
    std::vector<Integer> folders;
    for (Integer i = 0; i < listing.Count(); ++i) {
      if (listing.IsHidden(i) && !IncludeHidden) continue;
      // Folders are set aside before the name test, so a "*.txt" walk still enters a folder called
      // docs. The stored indexes refer to listing, which lives until the recursion below is done.
      if (listing.IsDirectory(i)) {
        folders.push_back(i);
        continue;
      }
      const String& name = listing.Name(i);
      if (Expression ? Expression->IsMatch(name) : Mask.Matches(name)) List->Add(base + name);
    }
    if (!Recurse) return;
    for (Integer i : folders) Folder(base + listing.Name(i));
  }
};

}  // namespace

TFileSelection::TFileSelection(const String& text) {
  if (text.empty()) return;
  TStringList fields;
  fields.SetQuoteChar(u'"');
  fields.SetDelimiter(u',');
  fields.SetStrictDelimiter(false);
  fields.SetDelimitedText(text);
  // Must come before the indexing below. The order is kind, size, path, pattern, recurse,
  // destination, regular expression, and AsString has to write the same.
  if (fields.Count() != 7) throw Exception(u"Invalid data, expecting 7 strings: \"" + text + u"\"");
  FPath = fields[2];
  FRegExprPattern = fields[3];
  FIsFolder = fields[0] == u"FOLDER";
  FRecurse = FileSelectionIsYes(fields[4]);
  FIsRegExpr = FileSelectionIsYes(fields[6]);
  FDestination = fields[5];
  FSize = fields[1];
}

String TFileSelection::AsString() {
  const String pattern = GetRegExprPattern();
  return FileSelectionQuoted(FIsFolder ? u"FOLDER" : u"FILE") + u',' + FileSelectionQuoted(FSize) + u',' +
         FileSelectionQuoted(FPath) + u',' + FileSelectionQuoted(pattern) + u',' +
         FileSelectionQuoted(FileSelectionYesNo(FRecurse)) + u',' + FileSelectionQuoted(FDestination) + u',' +
         FileSelectionQuoted(FileSelectionYesNo(FIsRegExpr));
}

// The write lasts: a folder that is read once as a file loses its pattern and, made a folder
// again, comes back with "*.*".
String TFileSelection::GetRegExprPattern() {
  if (!FIsFolder) {
    FRegExprPattern.clear();
    return String();
  }
  if (FRegExprPattern.empty()) FRegExprPattern = u"*.*";
  return FRegExprPattern;
}

String TFileSelection::GenerateSelectionString(const String& path, const String& pattern) {
  if (pattern.empty()) return path;
  return path + u" <" + pattern + u">";
}

String TFileSelection::GetSelection() {
  const String pattern = GetRegExprPattern();
  return GenerateSelectionString(FPath, pattern);
}

void TFileSelection::ProcessFolder(TStrings* list, const String& path, const String& pattern, bool recurse,
                                   bool isRegExpr, bool includeHiddenSystem) {
  // With a regular expression the mask is only a filler that Folder never consults.
  TFileSelectionWalk walk{list, TWildcardMask(isRegExpr ? StringView(u"*.*") : StringView(pattern)), nullptr,
                          recurse, includeHiddenSystem, {}};
  if (isRegExpr) {
    // Compiled once for the whole walk.
    try {
      walk.Expression = RegEx::NewRegularExpression(pattern, {RegExOption::IgnoreCase, RegExOption::Compiled});
    } catch (const Exception& e) {
      // Raised before the walk begins, so a bad pattern adds nothing to list.
      throw Exception(u"Invalid regular expression \"" + pattern + u"\": " + e.Message());
    }
  }
  walk.Folder(path);
}

void TFileSelection::ProcessSelection(TStrings* list) {
  if (!list) throw EArgumentException(u"ProcessSelection needs a list");
  if (FIsFolder) {
    ProcessFolder(list, FPath, GetRegExprPattern(), FRecurse, FIsRegExpr, true);
  } else if (TPathUtils::FileExists(FPath)) {
    // For a file the pattern is empty, so GetSelection gives the bare path. A missing file adds
    // nothing and raises nothing.
    list->Add(GetSelection());
  }
}

TFileSelectionList::TFileSelectionList(const TStrings& strings) { AddAll(strings); }

TFileSelectionList::TFileSelectionList(const String& fileName) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  AddAll(lines);
}

void TFileSelectionList::AddAll(const TStrings& strings) {
  for (Integer i = 0; i < strings.Count(); ++i) AddSelection(strings[i]);
}

// The list owns the result. Items are held by pointer, so later additions leave it valid; deleting
// the selection does not. Duplicates are not checked here.
TFileSelection* TFileSelectionList::AddSelection(const String& text) {
  FItems.push_back(std::make_unique<TFileSelection>(text));
  return FItems.back().get();
}

void TFileSelectionList::SaveSelections(TStrings* strings) {
  strings->Clear();
  for (auto& item : FItems) strings->Add(item->AsString());
}

void TFileSelectionList::SaveSelectionsToFile(const String& fileName) {
  TStringList lines;
  SaveSelections(&lines);
  lines.SetWriteBOM(true);
  lines.SaveToFile(fileName, TEncoding::Unicode());
}

// Matches the display text and destination exactly, case included, and the first match wins.
// Recurse and the regular expression flag play no part.
TFileSelection* TFileSelectionList::FindSelection(const String& selection, const String& destination) {
  if (selection.empty()) return nullptr;
  for (auto& item : FItems)
    if (item->GetSelection() == selection && item->FDestination == destination) return item.get();
  return nullptr;
}

bool TFileSelectionList::DoesSelectionExist(const String& selection, const String& destination) {
  return FindSelection(selection, destination) != nullptr;
}

void TFileSelectionList::DeleteSelection(const String& selection, const String& destination) {
  TFileSelection* found = FindSelection(selection, destination);
  if (!found) return;
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->get() == found) {
      FItems.erase(it);
      return;
    }
}

std::unique_ptr<TFileSelectionList> TFileSelectionList::Clone() {
  auto copy = std::make_unique<TFileSelectionList>();
  for (auto& item : FItems) copy->AddSelection(item->AsString());
  return copy;
}

TFileSelection* TFileSelectionList::GetSelectionAtIndex(Integer index) {
  if (index < 0 || index >= GetSelectionCount()) throw Exception(u"Index out of bounds");
  return FItems[static_cast<size_t>(index)].get();
}

}  // namespace ZCForms
