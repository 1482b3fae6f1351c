#include "ZCSortAction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Utils/Kestrix.Core.Utils.NaturalSort.h"
#include "Core/Utils/Kestrix.Core.Utils.Files.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "ZCFileUtils.h"

namespace ZCFile {

namespace {

// The ordinal sorts compare keys made once per line: the line's UTF-16 units as big-endian byte pairs (ASCII
// letters folded to upper case for stASCII, as CompareText folds), so that one memcmp gives the order of the
// units and a comparison builds nothing. The first eight units also stand in the key itself as two numbers,
// which settle most comparisons without reaching into the keys' buffer.
struct TOrdinalKey {
  uint64_t Head[2];  // the first 16 bytes, big-endian, zero after the line's end
  size_t At, Size;   // the key's bytes in the keys' buffer
  size_t Line;       // its line, which also breaks ties: equal lines keep their input order
};

void SortOrdinal(std::vector<StringView>& lines, bool fold, bool ascending) {
  size_t total = 0;
  for (StringView line : lines) total += line.size() * 2;
  std::string bytes(total, '\0');
  std::vector<TOrdinalKey> keys(lines.size());
  char* p = bytes.data();
  for (size_t i = 0, at = 0; i < lines.size(); ++i) {
    TOrdinalKey& key = keys[i];
    key = {{0, 0}, at, lines[i].size() * 2, i};
    size_t unit = 0;
    for (Char c : lines[i]) {
      if (fold && c >= u'a' && c <= u'z') c = static_cast<Char>(c - 32);
      *p++ = static_cast<char>(c >> 8);
      *p++ = static_cast<char>(c & 0xFF);
      if (unit < 8) key.Head[unit / 4] |= uint64_t(c) << (16 * (3 - unit % 4));
      ++unit;
    }
    at += lines[i].size() * 2;
  }
  const char* base = bytes.data();
  const auto compare = [base](const TOrdinalKey& a, const TOrdinalKey& b) {
    for (int h = 0; h < 2; ++h)
      if (a.Head[h] != b.Head[h]) return a.Head[h] < b.Head[h] ? -1 : 1;
    // The heads are equal: the bytes after them decide, then the length (a line's own zero units included).
    const size_t common = std::min(a.Size, b.Size);
    if (common > 16) {
      const int c = std::memcmp(base + a.At + 16, base + b.At + 16, common - 16);
      if (c != 0) return c;
    }
    return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
  };
  std::sort(keys.begin(), keys.end(), [&](const TOrdinalKey& a, const TOrdinalKey& b) {
    const int c = ascending ? compare(a, b) : compare(b, a);
    return c != 0 ? c < 0 : a.Line < b.Line;
  });
  std::vector<StringView> sorted(lines.size());
  for (size_t i = 0; i < keys.size(); ++i) sorted[i] = lines[keys[i].Line];
  lines.swap(sorted);
}

// Sorts the lines in place; ties keep their input order.
void SortTextLines(std::vector<StringView>& lines, TZCSortType type, bool ascending) {
  if (type == TZCSortType::stRandom) {
    // From the last line down, each exchanged with one chosen uniformly from the first to itself.
    for (size_t i = lines.size(); i > 1; --i)
      std::swap(lines[i - 1], lines[static_cast<size_t>(RandomInRange(0, static_cast<Int64>(i)))]);
    return;
  }
  if (type != TZCSortType::stNatural) return SortOrdinal(lines, type == TZCSortType::stASCII, ascending);
  std::stable_sort(lines.begin(), lines.end(), [&](StringView a, StringView b) {
    return ascending ? XPSortCompareStrings(a, b) < 0 : XPSortCompareStrings(b, a) < 0;
  });
}

}  // namespace

TZCSortAction::TZCSortAction() { SetExpandActionLogTitle(false); }

String TZCSortAction::SortText() const {
  if (FSortType == TZCSortType::stRandom) return u"randomly";
  String text = u"in " + String(FAscending ? u"ascending" : u"descending");
  switch (FSortType) {
    case TZCSortType::stNatural: return text + u" natural order";
    case TZCSortType::stASCII: return text + u" ASCII order";
    default: return text + u" case sensitive ASCII order";
  }
}

bool TZCSortAction::Execute() {
  if (FOutVariable.empty()) {
    SendMessage(u"Output variable not set", TStatusTag::Error);
    return false;
  }
  TStringList list;
  if (FUseFile) {
    String path;
    if (!TryExpandExpression(u"FileName", FFileName, path, true)) return false;
    try {
      TFileReader::LoadFromFile(path, &list);
    } catch (const Exception& e) {
      SendMessage(e.Message(), TStatusTag::Error);
      return false;
    }
    SendMessage(u"Loaded text from " + path + u", " + IntToStr(list.Count()) + u" lines found",
                TStatusTag::Information);
  } else {
    String text = FSourceText;
    if (FExpandVars && !TryExpandExpression(u"Source Text", FSourceText, text, true)) return false;
    list.SetText(text);
    SendMessage(u"Loaded text, " + IntToStr(list.Count()) + u" lines found", TStatusTag::Information);
  }
  // The lines stay in the list; the sort moves views of them.
  std::vector<StringView> lines;
  lines.reserve(static_cast<size_t>(list.Count()));
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  SortTextLines(lines, FSortType, FAscending);
  size_t size = lines.empty() ? 0 : 2 * (lines.size() - 1);
  for (StringView line : lines) size += line.size();
  String out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += u"\r\n";
    out += lines[i];
  }
  SetVariable(FOutVariable, Variant(out));
  SendMessage(u"Text sorted " + SortText(), TStatusTag::Success);
  return true;
}

const char16_t* const cTextListOutVariableHelp = u"OutVariable=Specify the variable to write the resultant sorted text to";

bool ValidateTextListAction(const Ref<IZCActionValidationError>& error, bool useFile, const String& fileName,
                            const TVariableName& outVariable) {
  bool ok = true;
  if (useFile && fileName.empty()) {
    error->AddError(u"FileName", u"Input file not specified", nullptr);
    ok = false;
  }
  if (outVariable.empty()) {
    error->AddError(u"Variable", u"Output variable not specified", nullptr);
    ok = false;
  }
  return ok;
}

void AddTextListSourceHelp(TStrings* list) {
  for (const char16_t* line :
       {u"FileName=Specify the name of a text file to read",
        u"UseFile=Check this option to read from a text file, otherwise enter text to sort in Source Text",
        u"SourceText=The text list to sort", u"ExpandVars=Check this option to expand variables in the source text"})
    list->Add(line);
}

bool TZCSortAction::Validate(const Ref<IZCActionValidationError>& error) {
  return ValidateTextListAction(error, FUseFile, FFileName, FOutVariable);
}

String TZCSortAction::GetFormattedDescription() {
  return u"Sort " + (FUseFile ? u"file [" + FFileName + u"] " : String(u"text list ")) + SortText() +
         u", output to %" + FOutVariable + u"%";
}

void TZCSortAction::GetPropertyAlias(TStrings* list) {
  TZCAction::GetPropertyAlias(list);
  for (const char16_t* line : {u"FileName=FileName", u"UseFile=Use Input File", u"SourceText=Source Text",
                               u"ExpandVars=Expand Variables", u"SortType=Sort Method", u"Ascending=Ascending Order",
                               u"OutVariable=Variable"})
    list->Add(line);
}

void TZCSortAction::GetPropertyHelp(TStrings* list) {
  TZCAction::GetPropertyHelp(list);
  AddTextListSourceHelp(list);
  list->Add(u"SortType=Choose the sorting algorithm.  Natural sorts like Explorer.");
  list->Add(u"Ascending=Check this to sort in ascending order, otherwise sort in descending order.");
  list->Add(cTextListOutVariableHelp);
}

KX_REGISTER_CLASS(TZCSortAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.textlist.sort");
  c.Property(u"FileName", &T::FFileName);
  c.Property(u"UseFile", &T::FUseFile).Default(false);
  c.Property(u"SourceText", &T::FSourceText);
  c.Property(u"ExpandVars", &T::FExpandVars).Default(true);
  c.Property(u"SortType", &T::FSortType).Default(TZCSortType::stNatural);
  c.Property(u"Ascending", &T::FAscending).Default(true);
  c.Property(u"OutVariable", &T::FOutVariable);
}
KX_ACTION_CLASS(TZCSortAction, {.ActionName = u"Sort Text List"});

}  // namespace ZCFile
