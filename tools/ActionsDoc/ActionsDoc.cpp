// Writes docs/actions.md from what the engine and the shipped plug-ins register: every action type of the
// palette with its stored name and its stored properties (type, the value a new action has, the accepted names
// of enumerations and sets). It is a development tool: no product runs it.
//
//   lumacron-actions-doc --summaries Summaries.txt PLUGIN.so... -o FILE       writes the document
//   lumacron-actions-doc --summaries Summaries.txt PLUGIN.so... --check FILE  fails (status 1) when FILE is
//                                                                             not what it would write
// Summaries.txt holds the one line of each action (what it does), which the registration does not know.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.MetricsActions.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Metrics/Kestrix.Core.Metrics.Constants.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;

namespace {

std::string U8(const String& s) { return ToUTF8(s); }

// The time of the fake clock the document is made under.
constexpr TDateTime cDocumentTime = 45658.5;

// A table cell: pipes escaped, line breaks shown as such.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else if (c == '\r') continue;
    else if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

std::string Code(const std::string& text) { return text.empty() ? std::string() : "`" + text + "`"; }

bool IsString(const TTypeInfo* t) {
  switch (t->Kind) {
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: return true;
    default: return false;
  }
}

// The properties a project file can hold: published, readable and writable, of a kind the text format
// writes (string lists among the objects, no variants).
bool Storable(const TPropInfo* prop) {
  if (prop->Visibility() != TMemberVisibility::mvPublished || !prop->IsReadable() || !prop->IsWritable()) return false;
  const TTypeInfo* t = prop->PropType();
  if (t->Kind == TTypeKind::tkVariant || t->Kind == TTypeKind::tkMethod || t->Kind == TTypeKind::tkInterface ||
      t->Kind == TTypeKind::tkRecord)
    return false;
  if (t->Kind == TTypeKind::tkClass) return t->CppClass && t->ClassType() && t->ClassType()->InheritsFrom(ClassInfo<TStrings>());
  return true;
}

std::string Names(const std::vector<String>& names) {
  std::string out;
  for (const String& n : names) out += (out.empty() ? "" : ", ") + Code(U8(n));
  return out;
}

struct TRow {
  std::string Name, Type, Default, Values, Meaning;
};

// What the action's own help says of each property, by lower-cased name: its first paragraph, on one line.
std::map<String, std::string> PropertyHelp(const Ref<IZCAction>& action) {
  std::map<String, std::string> help;
  TStringList list;
  action->GetPropertyHelp(&list);
  for (Integer i = 0; i < list.Count(); ++i) {
    String text = list.ValueFromIndex(i);
    if (const size_t paragraph = text.find(u"\r\n\r\n"); paragraph != String::npos) text.resize(paragraph);
    std::string line;
    for (char c : U8(Trim(text))) line += (c == '\r' || c == '\n') ? ' ' : c;
    help[LowerCase(list.Names(i))] = line;
  }
  return help;
}

// The value a new action has, as the file would hold it; "(new each time)" when two new actions differ.
std::string DefaultOf(TObject* a, TObject* b, const TPropInfo* prop) {
  const TTypeInfo* t = prop->PropType();
  if (t->Kind == TTypeKind::tkClass) {
    auto* list = dynamic_cast<TStrings*>(GetObjectProp(a, prop));
    return list && list->Count() > 0 ? Code(U8(list->Text())) : std::string();
  }
  // The document is made under a fake clock, and some actions read the system's: a date-time of either is
  // the time an action is made.
  if (t->Kind == TTypeKind::tkFloat && SameText(t->Name, u"TDateTime")) {
    const double value = GetFloatProp(a, prop);
    if (value == cDocumentTime || std::abs(value - SystemClock().Now()) < 1) return "(the time the action is made)";
  }
  String va = GetPropAsString(a, prop), vb = GetPropAsString(b, prop);
  if (va != vb) return "(new each time)";
  if (IsBoolType(t)) va = LowerCase(va);
  if (SameText(t->Name, u"TScriptProperty")) return va.empty() ? std::string() : "(a script)";
  return Code(U8(va));
}

TRow RowOf(TObject* a, TObject* b, const TPropInfo* prop) {
  const TTypeInfo* t = prop->PropType();
  TRow row;
  row.Name = Code(U8(LowerCase(prop->Name())));
  row.Type = U8(t->Name);
  if (SameText(t->Name, u"TScriptProperty")) row.Type = "script";
  else if (t->Kind == TTypeKind::tkClass) row.Type = "text lines";
  else if (IsBoolType(t)) row.Type = "Boolean";
  else if (t->Kind == TTypeKind::tkInteger || t->Kind == TTypeKind::tkInt64) row.Type = "integer";
  else if (t->Kind == TTypeKind::tkFloat && SameText(t->Name, u"TDateTime")) row.Type = "date-time (days since 1899-12-30)";
  else if (t->Kind == TTypeKind::tkFloat) row.Type = "number";
  else if (IsString(t) && (SameText(t->Name, u"string") || SameText(t->Name, u"UnicodeString") ||
                           SameText(t->Name, u"WideString") || SameText(t->Name, u"AnsiString")))
    row.Type = "text";
  else if (IsString(t)) row.Type = "text (" + U8(t->Name) + ")";
  if (prop->GetAttribute<SerializeEncryptedAttribute>()) row.Type += ", stored encrypted";
  row.Default = DefaultOf(a, b, prop);
  if (t->Kind == TTypeKind::tkEnumeration && !IsBoolType(t)) row.Values = Names(GetRootType(t)->Names);
  if (t->Kind == TTypeKind::tkSet && t->CompType) row.Values = "a set of " + Names(GetRootType(t->CompType)->Names);
  return row;
}

void Table(std::ostream& out, const std::vector<TRow>& rows) {
  if (rows.empty()) {
    out << "No properties of its own.\n\n";
    return;
  }
  out << "| property | type | default | values | meaning |\n|---|---|---|---|---|\n";
  for (const TRow& r : rows)
    out << "| " << r.Name << " | " << Cell(r.Type) << " | " << Cell(r.Default) << " | " << Cell(r.Values) << " | "
        << Cell(r.Meaning) << " |\n";
  out << "\n";
}

// The stored properties of the action's class, those declared below TZCAction only unless all is asked.
std::vector<TRow> Rows(const Ref<IZCAction>& action, TObject* a, TObject* b, bool own) {
  std::vector<TRow> rows;
  const std::map<String, std::string> help = PropertyHelp(action);
  const TRttiCacheItem* info = GetObjectTypeInfo(a);
  if (!info) return rows;
  TClass base = ClassInfo<TZCAction>();
  for (const TPropInfo* prop : info->props) {
    if (!Storable(prop)) continue;
    const bool common = prop->Parent() && base->InheritsFrom(prop->Parent());
    if (common == own) continue;
    rows.push_back(RowOf(a, b, prop));
    if (const auto it = help.find(LowerCase(prop->Name())); it != help.end()) rows.back().Meaning = it->second;
  }
  return rows;
}

std::string Anchor(const std::string& storedName) {
  std::string a;
  for (char c : storedName) a += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
  return a;
}

// The summaries file: "stored name<TAB>line" lines; "#" lines and blank lines are skipped.
std::map<std::string, std::string> ReadSummaries(const std::string& file) {
  std::map<std::string, std::string> lines;
  std::ifstream in(file);
  if (!in) throw Exception(u"Cannot read " + FromUTF8(file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw Exception(FromUTF8(file + ": a line without a tab: " + line));
    lines[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return lines;
}

std::string Document(std::map<std::string, std::string> summaries, const std::string& summariesFile) {
  struct TEntry {
    std::string Name, Stored, Summary, Class;
    std::vector<TRow> Rows;
  };
  std::map<std::string, std::vector<TEntry>> categories;
  std::vector<TRow> common;
  size_t count = 0;
  Ref<ICoreActionServiceEx> service = Supports<ICoreActionServiceEx>(ActionService());
  for (const Ref<IBuildActionCategory>& category : service->GetCategories())
    for (const Ref<IBuildActionInfo>& action : category->GetActions()) {
      TZCActionClass cls = action->GetActionClass();
      // User action packages are per user; the document is of what is built in.
      if (!cls || !cls->CanCreate() || !action->GetActionTypeID().empty()) continue;
      Ref<IZCAction> a = cls->Create(), b = cls->Create();
      TObject* ia = a->GetObjectImplmentation();
      TObject* ib = b->GetObjectImplmentation();
      TEntry entry;
      entry.Name = U8(action->GetName());
      entry.Stored = U8(GetSerializeName(ia));
      const auto summary = summaries.find(entry.Stored);
      if (summary == summaries.end())
        throw Exception(FromUTF8(summariesFile + ": no line for " + entry.Stored + " (" + entry.Name + ")"));
      entry.Summary = summary->second;
      summaries.erase(summary);
      entry.Class = U8(cls->ClassName());
      entry.Rows = Rows(a, ia, ib, true);
      if (common.empty()) {
        // Texts made from the action's own name differ from kind to kind.
        common = Rows(a, ia, ib, false);
        for (TRow& row : common)
          if (row.Default.find(entry.Name) != std::string::npos) row.Default = "(made from the kind's name)";
      }
      categories[U8(category->GetName())].push_back(std::move(entry));
      ++count;
    }
  if (!summaries.empty())
    throw Exception(FromUTF8(summariesFile + ": " + summaries.begin()->first + " is no registered action"));
  std::ostringstream out;
  out << "# Actions\n\n"
         "<!-- Generated by tools/ActionsDoc from what the engine and the shipped plug-ins register (the one\n"
         "     line of each action is in tools/ActionsDoc/Summaries.txt). Do not edit: regenerate it with\n"
         "     cmake --build build --target actions-doc. -->\n\n"
      << "Every action a project can hold (" << count
      << " kinds), by palette category. In a project file an action is its stored\n"
         "name, `begin`, one line per property (`name = value`), its child actions and `end` (see\n"
         "[writing-projects.md](writing-projects.md)). A property left out keeps the default shown here;\n"
         "an enumeration takes one of the names listed, a set takes names in brackets (`[a,b]`), a Boolean\n"
         "`true` or `false`. Property names are not case-sensitive. The meaning of a property is the action's\n"
         "own help text, where it has one. The actions of a plug-in are there when its library is loaded (all\n"
         "shipped plug-ins are, by default).\n\n"
         "## Properties every action has\n\n";
  Table(out, common);
  out << "## Contents\n\n";
  for (const auto& [category, entries] : categories) {
    out << "- " << category << ":";
    bool first = true;
    for (const TEntry& e : entries) {
      out << (first ? " " : ", ") << "[" << e.Name << "](#" << Anchor(e.Stored) << ")";
      first = false;
    }
    out << "\n";
  }
  out << "\n";
  for (auto& [category, entries] : categories) {
    out << "## " << category << "\n\n";
    std::sort(entries.begin(), entries.end(), [](const TEntry& x, const TEntry& y) { return x.Name < y.Name; });
    for (const TEntry& e : entries) {
      out << "### <a id=\"" << Anchor(e.Stored) << "\"></a>" << e.Name << ": `" << e.Stored << "`\n\n";
      out << e.Summary << " (class " << e.Class << ")\n\n";
      Table(out, e.Rows);
    }
  }
  return out.str();
}

int Usage() {
  std::cerr << "usage: lumacron-actions-doc --summaries FILE PLUGIN.so... (-o FILE | --check FILE)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> plugins;
  std::string output, check, summaries;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-o" || arg == "--check" || arg == "--summaries") && i + 1 < argc)
      (arg == "-o" ? output : arg == "--check" ? check : summaries) = argv[++i];
    else if (!arg.empty() && arg[0] != '-')
      plugins.push_back(arg);
    else
      return Usage();
  }
  if (output.empty() == check.empty() || summaries.empty()) return Usage();
  // The options homes of a fresh machine, so that nothing of the user's changes a default.
  char folder[] = "/tmp/lumacron-actions-doc-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  for (const char* name : {"LUMACRON_APPDATA", "LUMACRON_COMMON_APPDATA", "LUMACRON_DOCUMENTS"}) ::setenv(name, folder, 1);
  std::string text;
  try {
    InitCore();
    MetricsActions::RegisterActions();
    RegisterMetrics();
    Ref<ICorePackageLoaderService> loader = CorePackageLoaderService();
    for (const std::string& plugin : plugins) loader->LoadPackage(FromUTF8(plugin), NewPackageLoadContext(false));
    TFakeClock clock(cDocumentTime);
    const TScopedClock scoped(clock);
    text = Document(ReadSummaries(summaries), summaries);
  } catch (const Exception& e) {
    std::cerr << "lumacron-actions-doc: " << ToUTF8(e.Message()) << "\n";
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  if (!output.empty()) {
    std::ofstream(output, std::ios::binary) << text;
    return 0;
  }
  std::ifstream in(check, std::ios::binary);
  std::stringstream current;
  current << in.rdbuf();
  if (current.str() == text) return 0;
  std::istringstream want(text), have(current.str());
  std::string w, h;
  int line = 1;
  while (std::getline(want, w) && std::getline(have, h) && w == h) ++line;
  std::cerr << check << ":" << line << ": out of date with what the engine registers (it should read: " << w
            << ")\nRegenerate it: cmake --build BUILD_FOLDER --target actions-doc\n";
  return 1;
}
