/*
 * Resolves a member name on a file set to a number, a truth value, a function or a finished text.
 * The exact names AllFiles and File give functions, which read the file set when they are
 * evaluated with their arguments. Longer names containing those words carry the index and options
 * in the name itself and are answered at once with a text. Both ways share the quote and separator
 * parsers but treat bad input differently: the functions throw, while the name form falls back to
 * no quotes or reports that there is no such member.
 */
#include "VariableSense/Kestrix.VariableSense.Descriptor.FileSet.h"

#include <algorithm>

#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "RTL/Classes.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Func.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"

namespace Kestrix {

namespace {

// Quote and separator names are compared exactly, as written.
bool TryQuoteOf(const String& name, TFileSetQuoteType& quote) {
  // An unknown name leaves quote as it was; the caller chooses between throwing and falling back.
  if (name == u"double")
    quote = TFileSetQuoteType::qtDouble;
  else if (name == u"single")
    quote = TFileSetQuoteType::qtSingle;
  else if (name == u"none")
    quote = TFileSetQuoteType::qtNone;
  else
    return false;
  return true;
}

// A name outside the list gives no separator.
TFileSetSepType SeparatorOf(const String& name) {
  static const struct {
    const char16_t* Name;
    TFileSetSepType Type;
  } kSeparators[] = {
      {u"crlf", TFileSetSepType::spCRLF},   {u"cr", TFileSetSepType::spCR},
      {u"lf", TFileSetSepType::spLF},       {u"comma", TFileSetSepType::spComma},
      {u"space", TFileSetSepType::spSpace}, {u"tab", TFileSetSepType::spTab},
      {u"colon", TFileSetSepType::spColon}, {u"semicolon", TFileSetSepType::spSemiColon},
  };
  for (const auto& s : kSeparators)
    if (name == s.Name) return s.Type;
  return TFileSetSepType::spNone;
}

String QuotedName(const String& name, TFileSetQuoteType quote) {
  switch (quote) {
    case TFileSetQuoteType::qtDouble:
      return u"\"" + name + u"\"";
    case TFileSetQuoteType::qtSingle:
      return u"'" + name + u"'";
    default:
      return name;
  }
}

// The options of a member name after its first colon ("quote=single:sep=comma"); without a colon the file
// set's own quoting and separator apply.
void ReadOptions(const String& name, IZCFileSet& fileSet, TFileSetQuoteType& quote, TFileSetSepType& separator) {
  const size_t colon = name.find(u':');
  if (colon == String::npos) {
    quote = fileSet.GetOutputQuoting();
    separator = fileSet.GetOutputSeparator();
    return;
  }
  // Once there is a colon the file set's own settings no longer count, and an option left out
  // means none: "AllFiles:sep=comma" gives commas without quotes.
  quote = TFileSetQuoteType::qtNone;
  separator = TFileSetSepType::spNone;
  size_t start = colon + 1;
  // The last pair ends at name.size(), which puts start one past it and ends the loop. Equality is
  // let in for a trailing colon: "AllFiles:" has start and size both 9, reads one empty pair and
  // ignores it.
  while (start <= name.size()) {
    size_t end = name.find(u':', start);
    if (end == String::npos) end = name.size();
    const String pair = name.substr(start, end - start);
    const size_t eq = pair.find(u'=');
    // Without "=" eq is npos, so the whole pair becomes the key and the value is empty, which
    // selects none for either option.
    const String key = pair.substr(0, eq);
    const String value = eq == String::npos ? String() : pair.substr(eq + 1);
    if (key == u"quote") {
      // The reset matters when the option is repeated: after "quote=double:quote=x" the earlier
      // double must not remain.
      if (!TryQuoteOf(value, quote)) quote = TFileSetQuoteType::qtNone;
    } else if (key == u"sep") {
      separator = SeparatorOf(value);
    }
    start = end + 1;
  }
}

// Null when the owner does not offer the file set interface or holds no file set; AllFiles and
// File then return an empty text.
Ref<IZCFileSet> FileSetOf(const IDescriptorRef& owner) {
  const Ref<IFileSetDescriptor> desc = Supports<IFileSetDescriptor>(owner);
  return desc ? desc->GetFileSet() : nullptr;
}

Variant AllFiles(const IDescriptorRef& owner, const TStringDynArray& params) {
  if (params.size() > 2)
    throw Exception(u"No known definition of AllFiles takes [" + IntToStr(static_cast<Int64>(params.size())) +
                    u"] argument(s). AllFiles function is defined as AllFiles(quoteChr : TFileSetQuoteType = "
                    u"None; sepType: TFileSetSepType = None).");
  const Ref<IZCFileSet> fileSet = FileSetOf(owner);
  if (!fileSet) return Variant(String());
  // The file set's settings are the starting point and arguments replace them one by one:
  // AllFiles(single) changes the quoting and keeps the separator.
  TFileSetQuoteType quote = fileSet->GetOutputQuoting();
  TFileSetSepType separator = fileSet->GetOutputSeparator();
  if (!params.empty() && !TryQuoteOf(params[0], quote))
    throw Exception(u"Invalid FileSet quote type. AllFiles accepts 'double, single, or none', the requested quote "
                    u"type [" + params[0] + u"] is invalid.");
  // Unlike a bad quote name, an unknown separator raises no error and means no separator.
  if (params.size() > 1) separator = SeparatorOf(params[1]);
  return Variant(fileSet->GetFileListAsString(quote, separator));
}

Variant File(const IDescriptorRef& owner, const TStringDynArray& params) {
  if (params.empty() || params.size() > 2)
    throw Exception(u"No known definition of File takes [" + IntToStr(static_cast<Int64>(params.size())) +
                    u"] argument(s). File function is defined as File(fileIndex : integer; quoteChr : "
                    u"TFileSetQuoteType = None).");
  const Ref<IZCFileSet> fileSet = FileSetOf(owner);
  if (!fileSet) return Variant(String());
  const Integer count = fileSet->GetCount();
  Integer index;
  // Indexes count from 0: with 3 entries, 2 is the last one accepted and 3 throws.
  if (!TryStrToInt(params[0], index) || index == -1 || index >= count)
    throw Exception(u"Invalid FileSet index. The fileset contains [" + IntToStr(count) +
                    u"] items, the requested index [" + params[0] + u"] is invalid.");
  // A single entry comes without quotes unless they are asked for; the file set's own quoting is
  // not consulted here.
  TFileSetQuoteType quote = TFileSetQuoteType::qtNone;
  if (params.size() == 2 && !TryQuoteOf(params[1], quote))
    throw Exception(u"Invalid FileSet quote type. Files accepts 'double, single, or none', the requested quote "
                    u"type [" + params[1] + u"] is invalid.");
  return Variant(QuotedName(fileSet->GetFileName(index), quote));
}

}  // namespace

TFileSetDescriptor::TFileSetDescriptor(const Ref<IZCFileSet>& fileSet) : FFileSet(fileSet) {}

TFileSetDescriptor::~TFileSetDescriptor() = default;

Ref<IZCFileSet> TFileSetDescriptor::GetFileSet() { return FFileSet; }

Variant TFileSetDescriptor::GetValue() {
  // A missing file set or list gives an empty text rather than an empty Variant.
  const TStringList* list = FFileSet ? FFileSet->GetFileList() : nullptr;
  return Variant(list ? list->Text() : String());
}

bool TFileSetDescriptor::TryGetMember(const String& name, IDescriptorRef& descriptor) {
  descriptor = nullptr;
  if (!FFileSet) return false;
  if (SameMemberName(name, u"count")) {
    descriptor = Make<TIntegerDescriptor>(FFileSet->GetCount());
  } else if (SameMemberName(name, u"IsEmpty")) {
    descriptor = Make<TBooleanDescriptor>(FFileSet->GetCount() == 0);
  } else if (SameMemberName(name, u"AllFiles")) {
    // This descriptor becomes the function's parent, through which FileSetOf reaches the file set
    // at evaluation.
    descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), u"string", &AllFiles);
  } else if (SameMemberName(name, u"File")) {
    descriptor = Make<TFunctionDescriptor>(IDescriptorRef(this), u"string", &File);
  } else {
    // The upper-case copy serves just the search below. Options are read from the name as written,
    // so their keys and values stay case-sensitive.
    const String upper = AnsiUpperCase(name);
    TFileSetQuoteType quote;
    TFileSetSepType separator;
    // Must be tested before "FILE", which "ALLFILES" also contains.
    if (upper.find(u"ALLFILES") != String::npos) {
      ReadOptions(name, *FFileSet, quote, separator);
      descriptor = Make<TTextDescriptor>(FFileSet->GetFileListAsString(quote, separator));
    } else if (upper.find(u"FILE") != String::npos) {
      // File3, File3:quote=double: the index follows the first four characters.
      const size_t end = std::min(name.find(u':'), name.size());
      // For "File3:quote=double" end is 5, so one character is taken and the index text is "3".
      // Without a colon, end is the length of the name.
      const String indexText = end > 4 ? name.substr(4, end - 4) : String();
      Integer index;
      // A bad index means that the member does not exist, whereas the File function throws for it.
      if (!TryStrToInt(indexText, index) || index == -1 || index >= FFileSet->GetCount()) return false;
      // Without options the file set's own quoting applies, so File3 may come quoted where File(3)
      // does not. The separator has no use for a single entry.
      ReadOptions(name, *FFileSet, quote, separator);
      descriptor = Make<TTextDescriptor>(QuotedName(FFileSet->GetFileName(index), quote));
    }
  }
  return static_cast<bool>(descriptor);
}

}  // namespace Kestrix
