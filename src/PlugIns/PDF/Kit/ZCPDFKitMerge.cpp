// Merging: pages with their resources (qpdf copies them), then the form fields and the outlines, which are
// our own walk over qpdf's objects.
#include <map>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "ZCPDFKitQpdf.h"

namespace ZCPDF::Kit {

namespace {

// Trees read from a file may be deep or loop: the walk stops at these bounds.
constexpr int kMergeMaxDepth = 64;
// Applies to each input separately, both to its top-level form fields and to the outline items
// recorded as visited.
constexpr size_t kMergeMaxItems = 100000;

using TMergePageMap = std::map<QPDFObjGen, QPDFObjectHandle>;

bool MergeIsWidget(QPDFObjectHandle annot) {
  return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
}

// Takes the form widgets off a copied page and keeps links, notes and other annotations. An array
// left empty is removed altogether.
void MergeDropWidgets(QPDFObjectHandle page) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  QPDFObjectHandle kept = QPDFObjectHandle::newArray();
  for (QPDFObjectHandle a : annots.aitems())
    if (!MergeIsWidget(a)) kept.appendItem(a);
  if (kept.getArrayNItems() == 0) page.removeKey("/Annots");
  else page.replaceKey("/Annots", kept);
}

// The keys that belong to a field rather than to its widget.
bool MergeIsFieldKey(const std::string& key) {
  // /DA, /Q and /AA are missing here on purpose of the split below: they can stand on a field as
  // well as on its widget.
  static const std::set<std::string> keys{"/FT", "/Parent", "/Kids", "/T", "/TU", "/TM", "/Ff", "/V",
                                          "/DV", "/Opt", "/TI", "/I", "/MaxLen", "/RV", "/DS"};
  return keys.count(key) != 0;
}

// The field's own partial name, or an empty string if it has none, which KitMerge treats as
// matching no other field.
std::string MergeFieldName(QPDFObjectHandle field) {
  QPDFObjectHandle t = field.getKey("/T");
  return t.isString() ? t.getUTF8Value() : std::string();
}

// A field that is its own widget becomes a field with that widget as its one kid, so more kids can join it.
void MergeSplitField(QPDF& dest, QPDFObjectHandle field) {
  // A field that has kids needs no split, so this also ends early when a third field of the same
  // name joins.
  if (field.hasKey("/Kids")) return;
  QPDFObjectHandle widget = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
  for (const std::string& key : field.getKeys()) {
    if (MergeIsFieldKey(key)) continue;
    // Keys such as /Rect, /AP and /Subtype move to the widget. /DA, /Q and /AA are copied and stay
    // on the field too, so that kids joining later can still inherit them.
    if (key != "/DA" && key != "/Q" && key != "/AA") {
      widget.replaceKey(key, field.getKey(key));
      field.removeKey(key);
    } else {
      widget.replaceKey(key, field.getKey(key));
    }
  }
  widget.replaceKey("/Parent", field);
  field.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{widget}));
  // The pages listed the field itself as their annotation; it has just lost its widget keys, so
  // those entries must point to the new widget. This finds only pages already added to dest, which
  // is why KitMerge adds an input's pages before its fields.
  const QPDFObjGen og = field.getObjGen();
  for (QPDFObjectHandle page : dest.getAllPages()) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (int i = 0; i < annots.getArrayNItems(); ++i)
      if (annots.getArrayItem(i).getObjGen() == og) annots.setArrayItem(i, widget);
  }
}

QPDFObjectHandle MergeScalar(QPDFObjectHandle v);

// A direct object of another document, rebuilt in dest; what it refers to is copied as qpdf copies.
QPDFObjectHandle MergeCopyAny(QPDF& dest, QPDFObjectHandle object, int depth = 0) {
  // qpdf's foreign copy takes indirect objects only, so direct containers are rebuilt here by hand
  // and their indirect members handed over to qpdf.
  if (object.isIndirect()) return dest.copyForeignObject(object);
  // Direct containers nested deeper than the bound are cut off as null.
  if (depth > kMergeMaxDepth) return QPDFObjectHandle::newNull();
  if (object.isDictionary()) {
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    for (const std::string& key : object.getKeys()) copy.replaceKey(key, MergeCopyAny(dest, object.getKey(key), depth + 1));
    return copy;
  }
  if (object.isArray()) {
    QPDFObjectHandle copy = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle item : object.aitems()) copy.appendItem(MergeCopyAny(dest, item, depth + 1));
    return copy;
  }
  if (object.isString()) return QPDFObjectHandle::newString(object.getStringValue());
  if (object.isBool()) return QPDFObjectHandle::newBool(object.getBoolValue());
  return MergeScalar(object);
}

// The second field of a name joins the first: its widgets become the first's kids and its value is dropped.
void MergeJoinField(QPDF& dest, QPDFObjectHandle first, QPDFObjectHandle second) {
  // Must come first: it gives the first field a /Kids array to append to, and turns its own widget
  // into the first entry.
  MergeSplitField(dest, first);
  QPDFObjectHandle kids = first.getKey("/Kids");
  if (!kids.isArray()) return;
  std::vector<QPDFObjectHandle> joining;
  QPDFObjectHandle secondKids = second.getKey("/Kids");
  // If the second field has kids, they move over and the field itself is left out. Otherwise it is
  // a widget as well, and stripping its field keys, /V and /T among them, leaves a pure widget
  // that takes name and value from its new parent.
  if (secondKids.isArray()) {
    for (QPDFObjectHandle k : secondKids.aitems())
      if (k.isDictionary()) joining.push_back(k);
  } else {
    for (const std::string& key : second.getKeys())
      if (MergeIsFieldKey(key)) second.removeKey(key);
    joining.push_back(second);
  }
  for (QPDFObjectHandle k : joining) {
    k.replaceKey("/Parent", first);
    kids.appendItem(k);
  }
}

QPDFObjectHandle MergeScalar(QPDFObjectHandle v) {
  if (v.isInteger()) return QPDFObjectHandle::newInteger(v.getIntValue());
  if (v.isReal()) return QPDFObjectHandle::newReal(v.getNumericValue(), 4);
  if (v.isName()) return QPDFObjectHandle::newName(v.getName());
  return QPDFObjectHandle::newNull();
}

// An outline item held apart from its source file: Dest already points to a page copied into the
// merged document, or is null for an item without a usable target.
struct TMergeOutline {
  QPDFObjectHandle Title;
  QPDFObjectHandle Dest;
  std::vector<TMergeOutline> Children;
};

// Looks up a named destination. Names are found in the catalog's /Dests dictionary, strings in the
// name tree under /Names. The entry may be the destination array itself or a dictionary holding it
// under /D.
QPDFObjectHandle MergeNamedDest(QPDF& in, QPDFObjectHandle name) {
  QPDFObjectHandle root = in.getRoot();
  QPDFObjectHandle found;
  if (name.isName()) {
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) found = dests.getKey(name.getName());
  } else if (name.isString()) {
    QPDFObjectHandle names = root.getKey("/Names");
    QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
      QPDFNameTreeObjectHelper helper(tree, in);
      if (!helper.findObject(name.getUTF8Value(), found)) found = QPDFObjectHandle::newNull();
    }
  }
  if (found.isDictionary()) found = found.getKey("/D");
  return found;
}

// The item's target on a copied page, or null when it names no page of this file.
QPDFObjectHandle MergeOutlineDest(QPDF& in, QPDFObjectHandle item, const TMergePageMap& pages) {
  // /Dest is tried first, then a /GoTo action. Other actions, such as opening a web address, give
  // no target here, and the item keeps just its title.
  QPDFObjectHandle d = item.getKey("/Dest");
  if (d.isNull()) {
    QPDFObjectHandle a = item.getKey("/A");
    if (a.isDictionary() && a.getKey("/S").isNameAndEquals("/GoTo")) d = a.getKey("/D");
  }
  if (d.isName() || d.isString()) d = MergeNamedDest(in, d);
  if (!d.isArray() || d.getArrayNItems() < 1) return QPDFObjectHandle::newNull();
  // The source page's object number leads to its copy. A target given as a plain page number has
  // no such object and ends as null.
  auto page = pages.find(d.getArrayItem(0).getObjGen());
  if (page == pages.end()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dest = QPDFObjectHandle::newArray();
  dest.appendItem(page->second);
  // Carries over up to seven values after the page. For [page /XYZ 72 700 0] these are the name
  // and the three numbers.
  for (int i = 1; i < d.getArrayNItems() && i < 8; ++i) dest.appendItem(MergeScalar(d.getArrayItem(i)));
  return dest;
}

void MergeReadOutlines(QPDF& in, QPDFObjectHandle item, const TMergePageMap& pages, int depth,
                       std::set<QPDFObjGen>& visited, std::vector<TMergeOutline>& out) {
  if (depth > kMergeMaxDepth) return;
  // Siblings are walked in a loop and only children recurse, so a long flat outline uses no extra
  // stack.
  while (item.isDictionary() && visited.size() < kMergeMaxItems) {
    // An item met before means that the links run in a circle or join another branch, so this
    // level ends there.
    if (item.isIndirect() && !visited.insert(item.getObjGen()).second) break;
    TMergeOutline node;
    QPDFObjectHandle title = item.getKey("/Title");
    // The string's bytes are copied as they are, which keeps the title's own encoding.
    node.Title = QPDFObjectHandle::newString(title.isString() ? title.getStringValue() : std::string());
    node.Dest = MergeOutlineDest(in, item, pages);
    MergeReadOutlines(in, item.getKey("/First"), pages, depth + 1, visited, node.Children);
    out.push_back(std::move(node));
    item = item.getKey("/Next");
  }
}

// Writes the items as a linked level under parent; returns how many were written.
int MergeWriteOutlines(QPDF& dest, QPDFObjectHandle parent, const std::vector<TMergeOutline>& items) {
  // Items are made indirect because parent, neighbours and children all refer to them. The first
  // item is recognised by previous still being uninitialized.
  QPDFObjectHandle previous;
  for (const TMergeOutline& node : items) {
    QPDFObjectHandle item = dest.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle title = node.Title, target = node.Dest;
    item.replaceKey("/Title", title);
    if (!target.isNull()) item.replaceKey("/Dest", target);
    item.replaceKey("/Parent", parent);
    if (previous.isInitialized()) {
      previous.replaceKey("/Next", item);
      item.replaceKey("/Prev", previous);
    } else {
      parent.replaceKey("/First", item);
    }
    parent.replaceKey("/Last", item);
    // A negative count marks the item as closed. The number covers direct children only, since
    // those with children are closed as well: an item with three children, one of which has two,
    // gets -3 and that child -2.
    if (const int n = MergeWriteOutlines(dest, item, node.Children)) item.replaceKey("/Count", QPDFObjectHandle::newInteger(-n));
    previous = item;
  }
  return static_cast<int>(items.size());
}

}  // namespace

void KitMerge(const std::vector<std::string>& files, unsigned options, TKitOutput& out, const TKitLog& log) {
  // The inputs stay open until the function ends, because qpdf may fetch the data of copied
  // streams from them as late as the write.
  std::vector<std::unique_ptr<QPDF>> inputs;
  for (const std::string& file : files) inputs.push_back(KitQpdfOpen(file));
  std::unique_ptr<QPDF> dest = KitQpdfEmpty();
  QPDFObjectHandle fields = QPDFObjectHandle::newArray();
  // The first field of each name seen so far, over all inputs, including names made up by
  // renaming.
  std::map<std::string, QPDFObjectHandle> fieldsByName;
  QPDFObjectHandle formResources, formAppearance;
  std::vector<TMergeOutline> outlines;

  for (auto& input : inputs) {
    QPDF& in = *input;
    // A copied page gets a new parent, so whatever it inherited from the old page tree, such as
    // /Resources or /MediaBox, must be put on the page before copying.
    QPDFPageDocumentHelper(in).pushInheritedAttributesToPage();
    TMergePageMap pages;
    for (QPDFObjectHandle page : in.getAllPages()) {
      QPDFObjectHandle copy = dest->copyForeignObject(page);
      // Without the form, widgets would be left on the pages with no field list behind them.
      if (!(options & ZCPDFKitMergeFormFields)) MergeDropWidgets(copy);
      dest->addPage(copy, false);
      // Keyed by the page's number in its own file, hence one map per input; the outline targets
      // are translated through it.
      pages[page.getObjGen()] = copy;
    }
    QPDFObjectHandle acro = in.getRoot().getKey("/AcroForm");
    if ((options & ZCPDFKitMergeFormFields) && acro.isDictionary()) {
      // Resources and default appearance come from the first input that has them; those of later
      // inputs are not added.
      if (!formResources.isInitialized() && acro.getKey("/DR").isDictionary())
        formResources = MergeCopyAny(*dest, acro.getKey("/DR"));
      if (!formAppearance.isInitialized() && acro.getKey("/DA").isString())
        formAppearance = QPDFObjectHandle::newString(acro.getKey("/DA").getStringValue());
      QPDFObjectHandle inFields = acro.getKey("/Fields");
      size_t count = 0;
      if (inFields.isArray())
        for (QPDFObjectHandle field : inFields.aitems()) {
          if (!field.isDictionary() || !field.isIndirect() || ++count > kMergeMaxItems) continue;
          // qpdf returns the same copy for an object it has already copied from this input, so a
          // widget reached through its page and through its field stays one object.
          QPDFObjectHandle copy = dest->copyForeignObject(field);
          const std::string name = MergeFieldName(copy);
          auto same = name.empty() ? fieldsByName.end() : fieldsByName.find(name);
          if (same != fieldsByName.end() && !(options & ZCPDFKitMergeRenameFields)) {
            // The joined field is not appended to the list, since its widgets now hang under the
            // first field.
            MergeJoinField(*dest, same->second, copy);
            continue;
          }
          if (same != fieldsByName.end()) {
            // Tries suffixes until one is free. Three inputs that each have a field "City" give
            // "City", "City_2" and "City_3"; the new name is recorded so that later fields avoid
            // it too.
            std::string renamed = name + "_2";
            for (int n = 3; fieldsByName.count(renamed); ++n) renamed = name + "_" + std::to_string(n);
            copy.replaceKey("/T", QPDFObjectHandle::newUnicodeString(renamed));
            fieldsByName[renamed] = copy;
          } else if (!name.empty()) {
            fieldsByName[name] = copy;
          }
          fields.appendItem(copy);
        }
    }
    if (options & ZCPDFKitMergeOutlines) {
      QPDFObjectHandle root = in.getRoot().getKey("/Outlines");
      // Object numbers repeat from file to file, so the set must start empty for each input.
      std::set<QPDFObjGen> visited;
      if (root.isDictionary()) MergeReadOutlines(in, root.getKey("/First"), pages, 0, visited, outlines);
    }
  }

  if ((options & ZCPDFKitMergeFormFields) && fields.getArrayNItems() > 0) {
    QPDFObjectHandle acro = QPDFObjectHandle::newDictionary();
    acro.replaceKey("/Fields", fields);
    if (formResources.isInitialized()) acro.replaceKey("/DR", formResources);
    if (formAppearance.isInitialized()) acro.replaceKey("/DA", formAppearance);
    dest->getRoot().replaceKey("/AcroForm", dest->makeIndirectObject(acro));
  }
  if (!outlines.empty()) {
    QPDFObjectHandle root = dest->makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    // The top level is shown open, so its count is positive, unlike those of the items below it.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(MergeWriteOutlines(*dest, root, outlines)));
    dest->getRoot().replaceKey("/Outlines", root);
  }
  // Logged before the write, so that these warnings are out even if it fails, and once more
  // afterwards, as writing reads from the inputs and can raise new ones.
  for (auto& input : inputs) KitQpdfWarnings(*input, log);
  KitQpdfWrite(*dest, out);
  for (auto& input : inputs) KitQpdfWarnings(*input, log);
  KitQpdfWarnings(*dest, log);
}

}  // namespace ZCPDF::Kit
