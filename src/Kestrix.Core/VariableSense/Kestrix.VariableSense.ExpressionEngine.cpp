#include "VariableSense/Kestrix.VariableSense.ExpressionEngine.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "Core/Utils/Kestrix.Core.Utils.Variants.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Exceptions.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.DateTime.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "VariableSense/Kestrix.VariableSense.Parser.h"
#include "VariableSense/Kestrix.VariableSense.Resolver.h"

namespace Kestrix {

namespace {

using NK = TVariableSenseASTNodeType;

// What a variable's value is read as.
enum class TValueKind { Text, Integer, Float, DateTime, Boolean, Password, Nothing };

TValueKind KindOfType(TVariableType type) {
  switch (type) {
    case TVariableType::btInteger:
      return TValueKind::Integer;
    case TVariableType::btDouble:
      return TValueKind::Float;
    case TVariableType::btDateTime:
      return TValueKind::DateTime;
    case TVariableType::btBoolean:
      return TValueKind::Boolean;
    case TVariableType::btPassword:
      return TValueKind::Password;
    default:
      return TValueKind::Text;
  }
}

TValueKind KindOfValue(const Variant& value) {
  switch (VarType(value) & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return TValueKind::Integer;
    case varSingle:
    case varDouble:
    case varCurrency:
      return TValueKind::Float;
    case varDate:
      return TValueKind::DateTime;
    case varOleStr:
    case varString:
    case varUString:
      return TValueKind::Text;
    case varBoolean:
      return TValueKind::Boolean;
    default:
      return TValueKind::Nothing;
  }
}

// A text can hold a reference or an escape only where it has one of these.
bool MayHoldReferences(const String& text) { return text.find_first_of(u"%$") != String::npos; }

Ref<IDescriptor> TextOf(String text) { return Ref<IDescriptor>(Make<TTextDescriptor>(std::move(text))); }

}  // namespace

// The engine as its expander reaches it: the expander may be kept by a descriptor that outlives the engine.
class TExpressionEngine::TLink : public TInterfacedObject {
 public:
  explicit TLink(TExpressionEngine* engine) : Engine(engine) {}
  TExpressionEngine* Engine;
};

// A value as the engine passes it on: a descriptor, or a text not made one yet (most values are only joined).
struct TExpressionEngine::TValue {
  Ref<IDescriptor> Descriptor;
  String Text;
  bool IsText = false;

  static TValue OfText(String text) {
    TValue v;
    v.Text = std::move(text);
    v.IsText = true;
    return v;
  }
  static TValue Of(Ref<IDescriptor> descriptor) {
    TValue v;
    v.Descriptor = std::move(descriptor);
    return v;
  }
  explicit operator bool() const { return IsText || Descriptor; }
  String ToString() const { return IsText ? Text : Descriptor->ToString(); }
  void AppendTo(String& out) const {
    if (IsText)
      out += Text;
    else
      out += Descriptor->ToString();
  }
  Ref<IDescriptor> AsDescriptor() const { return IsText ? TextOf(Text) : Descriptor; }
};

// One part of an expanded text: a stretch of the source text, a node's own text, or a reference's value.
struct TExpressionEngine::TItem {
  Integer Start = 0, Length = 0;  // of the source text (0-based) when neither of the others is set
  const String* Text = nullptr;
  TValue Value;

  void AppendTo(const String& source, String& out) const {
    if (Value)
      Value.AppendTo(out);
    else if (Text)
      out += *Text;
    else
      out.append(source, static_cast<size_t>(Start), static_cast<size_t>(Length));
  }
  TValue AsValue(const String& source) const {
    if (Value) return Value;
    if (Text) return TValue::OfText(*Text);
    return TValue::OfText(source.substr(static_cast<size_t>(Start), static_cast<size_t>(Length)));
  }
};

TExpressionEngine::TExpressionEngine(const Ref<IExpressionEngineOptions>& options,
                                     const Ref<IObjectTypeResolver>& resolver,
                                     const Ref<IVariableNameSpace>& variableNamespace,
                                     const Ref<IRootDescriptor>& rootDescriptor,
                                     const Ref<IVariableAntiRecursion>& antiRecursion, bool maskPasswords)
    : FResolver(resolver),
      FRootDescriptor(rootDescriptor),
      FVariableNameSpace(variableNamespace),
      FAntiRecursion(antiRecursion ? antiRecursion : Ref<IVariableAntiRecursion>(Make<TVariableAntiRecursion>())),
      FMaskPasswordVars(maskPasswords) {
  Ref<IVariableSenseParserOptions> parserOptions;
  if (options && (options->GetIgnoreDollarExpressions() || options->GetIgnorePercentExpressions())) {
    parserOptions = Make<TVariableSenseParserOptions>();
    parserOptions->SetIgnoreDollarExpressions(options->GetIgnoreDollarExpressions());
    parserOptions->SetIgnorePercentExpressions(options->GetIgnorePercentExpressions());
  }
  FParser = Make<TVariableSenseParser>(parserOptions, FAntiRecursion, FResolver);
  FImmediate = [this](bool defaults, const Ref<IVariableNameSpace>& ns, const Ref<IVariableAntiRecursion>& guard,
                      const String& value, bool raiseExceptions) {
    return Expand(defaults, ns, guard, value, raiseExceptions);
  };
  FOwnResolver = dynamic_cast<TVariableSenseResolver*>(FResolver.get());
  if (FOwnResolver) FOwnResolver->SetEngine(this);
}

TExpressionEngine::~TExpressionEngine() {
  if (FLink) FLink->Engine = nullptr;
  if (FOwnResolver) FOwnResolver->SetEngine(nullptr);
}

const TVariableExpanderFunc& TExpressionEngine::ExpanderFunc() {
  if (!FExpander) {
    FLink = Make<TLink>(this);
    FExpander = [link = FLink](bool defaults, const Ref<IVariableNameSpace>& ns,
                               const Ref<IVariableAntiRecursion>& guard, const String& value,
                               bool raiseExceptions) -> String {
      // An engine that is gone expands nothing: the text comes back as it is.
      return link->Engine ? link->Engine->Expand(defaults, ns, guard, value, raiseExceptions) : value;
    };
  }
  return FExpander;
}

Integer TExpressionEngine::MaskedCount() const { return FMasked + (FOwnResolver ? FOwnResolver->MaskedCount() : 0); }

// ---- Expanding a text ---------------------------------------------------------------------------------------

bool TExpressionEngine::TryExpand(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                  Ref<IDescriptor>& descriptor, String& errorMessage) {
  TValue value;
  const bool ok = Expand(text, antiRecursion ? antiRecursion : FAntiRecursion, value, errorMessage);
  // The text moves into its descriptor: a whole file's expansion is not copied once more here.
  descriptor = !value ? nullptr : value.IsText ? TextOf(std::move(value.Text)) : value.Descriptor;
  return ok;
}

bool TExpressionEngine::TryExpandDefaults(const String& text, const Ref<IVariableAntiRecursion>& antiRecursion,
                                          Ref<IDescriptor>& descriptor, String& errorMessage) {
  struct TRestore {
    bool& Mode;
    bool Previous;
    ~TRestore() { Mode = Previous; }
  } restore{FDefaults, FDefaults};
  FDefaults = true;
  return TryExpand(text, antiRecursion, descriptor, errorMessage);
}

Ref<IDescriptor> TExpressionEngine::ExpandExpression(const String& text,
                                                     const Ref<IVariableAntiRecursion>& antiRecursion,
                                                     bool throwIfNotParsable) {
  Ref<IDescriptor> descriptor;
  String error;
  if (!TryExpand(text, antiRecursion, descriptor, error) && throwIfNotParsable)
    throw EInvalidExpressionException(error);
  return descriptor;
}

Ref<IDescriptor> TExpressionEngine::ExpandExpressionDefaults(const String& text,
                                                             const Ref<IVariableAntiRecursion>& antiRecursion,
                                                             bool throwIfNotParsable) {
  Ref<IDescriptor> descriptor;
  String error;
  if (!TryExpandDefaults(text, antiRecursion, descriptor, error) && throwIfNotParsable)
    throw EInvalidExpressionException(error);
  return descriptor;
}

bool TExpressionEngine::Expand(const String& text, const Ref<IVariableAntiRecursion>& guard, TValue& value,
                               String& errorMessage) {
  value = TValue();
  errorMessage.clear();
  // Without a reference or an escape a text is itself; so is the empty text.
  if (!MayHoldReferences(text)) {
    value = TValue::OfText(text);
    return true;
  }
  if (ExpandPlain(text, guard, value) == TPlain::Expanded) return true;
  std::vector<TItem> items;
  Ref<TVariableSenseParseData> data;
  try {
    data = FParser->ParseText(text);
    Collect(data->Nodes(), text, guard, items);
    if (items.empty()) {
      value = TValue::OfText(text);
    } else if (items.size() == 1) {
      value = items[0].AsValue(text);
    } else {
      String joined;
      joined.reserve(text.size() + 16 * items.size());
      for (const TItem& item : items) item.AppendTo(text, joined);
      value = TValue::OfText(std::move(joined));
    }
  } catch (const Exception& e) {
    value = TValue();
    errorMessage = e.Message();
    return false;
  }
  if (data->GetHasErrors()) {
    const auto errors = data->GetErrors();
    for (Integer i = 0, n = errors->GetCount(); i < n; ++i) {
      if (i) errorMessage += u'|';
      errorMessage += errors->GetError(i)->GetErrorDescription();
    }
  }
  return errorMessage.empty();
}

// A text whose every reference is "%Name%" naming a plain variable is expanded in one scan, each name bound and
// read once: what the parse and the collection below make of such a text, without a node a reference. A
// variable's reading could differ or do something only for a macro, a password or a value that holds
// references: where the text names one of those or holds anything else, nothing has been done that could be
// seen, and the general way takes the whole text.
bool TExpressionEngine::TryExpandPlain(const String& text, String& expanded) {
  TValue value;
  switch (MayHoldReferences(text) ? ExpandPlain(text, FAntiRecursion, value) : TPlain::NoReference) {
    case TPlain::Declined:
      return false;
    case TPlain::NoReference:
      expanded = text;
      return true;
    case TPlain::Expanded:
      break;
  }
  if (value.IsText) {
    expanded = std::move(value.Text);
    return true;
  }
  // A lone reference keeps its value's descriptor (a number's, a date's); its text is made only now.
  try {
    expanded = value.Descriptor->ToString();
  } catch (const Exception&) {
    return false;
  }
  return true;
}

TExpressionEngine::TPlain TExpressionEngine::ExpandPlain(const String& text, const Ref<IVariableAntiRecursion>& guard,
                                                        TValue& value) {
  constexpr TPlain declined = TPlain::Declined;
  if (!FParser->PercentFormOn()) return declined;
  const bool dollar = FParser->DollarFormOn();
  std::unordered_map<std::u16string_view, TValue> bound;
  const Char* chars = text.data();
  const size_t size = text.size();
  String joined;
  size_t items = 0;
  TValue single;  // the one item while there is only one
  size_t copied = 0;  // the text before this has been handled
  const auto add = [&](const TValue* item, size_t from, size_t to) {
    if (!item && from == to) return;
    if (++items == 1) {
      single = item ? *item : TValue::OfText(text.substr(from, to - from));
      return;
    }
    if (items == 2) {
      joined.reserve(size + size / 4);
      single.AppendTo(joined);
      single = TValue();
    }
    if (item)
      item->AppendTo(joined);
    else
      joined.append(chars + from, to - from);
  };
  try {
    for (size_t i = 0; i < size; ++i) {
      const Char c = chars[i];
      if (c == 0) return declined;  // the parse ends there
      if (c == u'$') {
        if (dollar && i + 1 < size && (chars[i + 1] == u'(' || chars[i + 1] == u'$')) return declined;
        continue;
      }
      if (c != u'%') continue;
      // One text token and the closer: the name starts with neither a stop character nor the marker.
      size_t end = i + 1;
      if (end >= size || chars[end] == u'!') return declined;
      while (end < size && !IsVariableSenseStopChar(chars[end])) ++end;
      if (end == i + 1 || end >= size || chars[end] != u'%') return declined;
      const std::u16string_view name(chars + i + 1, end - i - 1);
      auto found = bound.find(name);
      const TValue* item;
      if (found != bound.end()) {
        item = &found->second;
      } else {
        Ref<IVariable> variable;
        bool useDefault = false;
        if (!FParser->BindPlainReference(String(name), variable, useDefault)) return declined;
        if (variable->GetIsMacro() || variable->GetIsPassword() ||
            variable->GetVariableType() == TVariableType::btPassword)
          return declined;
        // A value that holds references is expanded in turn, and what it meets may differ at the next reading.
        static const TVariableExpanderFunc kNone;
        const String stored = useDefault || FDefaults ? variable->GetDefaultValue()
                                                      : variable->GetAsString(kNone, guard, true);
        if (MayHoldReferences(stored)) return declined;
        item = &bound.emplace(name, VariableValue(variable, guard, useDefault, true)).first->second;
      }
      add(nullptr, copied, i);
      add(item, 0, 0);
      copied = end + 1;
      i = end;
    }
  } catch (const Exception&) {
    return declined;  // the general way meets the same failure and reports it
  }
  if (bound.empty()) return TPlain::NoReference;
  add(nullptr, copied, size);
  value = items == 1 ? std::move(single) : TValue::OfText(std::move(joined));
  return TPlain::Expanded;
}

// The parts of a parsed text: the text between the top-level nodes and each node's value.
void TExpressionEngine::Collect(const Nodes& nodes, const String& text, const Ref<IVariableAntiRecursion>& guard,
                                std::vector<TItem>& items) {
  if (nodes.empty()) return;
  const auto size = static_cast<Integer>(text.size());
  // A stretch from a 1-based start, cut to the text.
  auto stretch = [&](Integer start, Integer length) {
    if (start < 1) {
      length += start - 1;
      start = 1;
    }
    length = std::min(length, size + 1 - start);
    if (length > 0) items.push_back({start - 1, length, nullptr, TValue()});
  };
  Integer end = 1;  // where the text after the previous node starts
  for (Integer c = nodes[0].FirstChild; c >= 0; c = nodes[static_cast<size_t>(c)].NextSibling) {
    const TVariableSenseNode& child = nodes[static_cast<size_t>(c)];
    const Integer start = child.Start.Offset;
    stretch(end, start - end);
    if (child.Kind == NK::Escaped) {
      items.push_back({0, 0, &child.Text, TValue()});
    } else if (child.IsInvalid) {
      stretch(start, child.End.Offset - start);
    } else {
      TValue value;
      if (child.Kind == NK::VariableExpression)
        value = VariableExpressionValue(nodes, c, guard);
      else if (child.Kind == NK::ObjectExpression)
        value = ObjectExpressionValue(nodes, c, guard);
      if (value) items.push_back({0, 0, nullptr, std::move(value)});
    }
    // A reference that failed without an end is where the parse stopped: nothing after it is copied.
    end = child.End.Offset;
    if (end < 1) return;
  }
  stretch(end, size + 1 - end);
}

TExpressionEngine::TValue TExpressionEngine::VariableExpressionValue(const Nodes& nodes, Integer node,
                                                                    const Ref<IVariableAntiRecursion>& guard) {
  SetArguments(nodes, node, guard);
  const TVariableSenseNode& expression = nodes[static_cast<size_t>(node)];
  if (expression.LastChild < 0) return TValue();
  const TVariableSenseNode& last = nodes[static_cast<size_t>(expression.LastChild)];
  if (last.Kind == NK::VariableName) {
    // An unbound name stands for itself.
    if (!expression.Variable) return TValue::OfText(last.Text);
    auto* variable = dynamic_cast<IVariableDescriptor*>(expression.Descriptor.get());
    return VariableValue(expression.Variable, guard, variable && variable->GetUseDefault(),
                         expression.ExpandExpression);
  }
  if (last.Kind == NK::FunctionExpression) return TValue::Of(last.Descriptor);
  return TValue();
}

TExpressionEngine::TValue TExpressionEngine::ObjectExpressionValue(const Nodes& nodes, Integer node,
                                                                  const Ref<IVariableAntiRecursion>& guard) {
  SetArguments(nodes, node, guard);
  const Integer last = nodes[static_cast<size_t>(node)].LastChild;
  if (last >= 0) {
    const TVariableSenseNode& child = nodes[static_cast<size_t>(last)];
    if (child.Kind == NK::ObjectName || child.Kind == NK::ObjectProperty || child.Kind == NK::FunctionExpression)
      return TValue::Of(child.Descriptor);
  }
  throw Exception(u"Unknown node type passed to GetValueOf IASTObjectExpressionNode.");
}

// Only functions take arguments: a property in the chain of a variable's value stands in a function node too.
void TExpressionEngine::SetArguments(const Nodes& nodes, Integer node, const Ref<IVariableAntiRecursion>& guard) {
  for (Integer f = nodes[static_cast<size_t>(node)].FirstChild; f >= 0; f = nodes[static_cast<size_t>(f)].NextSibling) {
    const TVariableSenseNode& function = nodes[static_cast<size_t>(f)];
    if (function.Kind != NK::FunctionExpression) continue;
    auto* target = dynamic_cast<IFunctionDescriptor*>(function.Descriptor.get());
    if (!target) continue;
    TStringDynArray params;
    for (Integer p = function.FirstChild; p >= 0; p = nodes[static_cast<size_t>(p)].NextSibling) {
      const TValue value = ParameterValue(nodes, p, guard);
      if (!value) break;
      params.push_back(value.ToString());
    }
    target->SetParameters(params);
  }
}

// A parameter's value is its last part's.
TExpressionEngine::TValue TExpressionEngine::ParameterValue(const Nodes& nodes, Integer parameter,
                                                           const Ref<IVariableAntiRecursion>& guard) {
  const Integer last = nodes[static_cast<size_t>(parameter)].LastChild;
  if (last < 0) return TValue();
  const TVariableSenseNode& child = nodes[static_cast<size_t>(last)];
  switch (child.Kind) {
    case NK::Literal:
    case NK::Escaped:
      return TValue::OfText(child.Text);
    case NK::VariableExpression:
      return VariableExpressionValue(nodes, last, guard);
    case NK::ObjectExpression:
      return ObjectExpressionValue(nodes, last, guard);
    case NK::ObjectName:
    case NK::ObjectProperty:
    case NK::FunctionExpression:
      return TValue::Of(child.Descriptor);
    default:
      throw Exception(u"Unknown node type passed to GetValueOf IASTFunctionParameterNode.");
  }
}

// ---- Variables ----------------------------------------------------------------------------------------------

TExpressionEngine::TValue TExpressionEngine::VariableValue(const Ref<IVariable>& variable,
                                                          const Ref<IVariableAntiRecursion>& guard, bool useDefault,
                                                          bool expand) {
  const bool defaults = useDefault || FDefaults;
  // Only a macro expands while it is read, and it ends doing so before this call returns.
  const bool macro = variable->GetIsMacro();
  static const TVariableExpanderFunc kNone;
  const TVariableExpanderFunc& expander = macro ? FImmediate : kNone;
  const TVariableType type = variable->GetVariableType();
  TValueKind kind = KindOfType(type);
  Variant value;
  bool haveValue = false;
  if (type == TVariableType::btVariant) {
    value = variable->GetAsVariant(expander, guard, true);
    haveValue = true;
    kind = TVariantUtils::VarCanConvertToString(value) ? KindOfValue(value) : TValueKind::Nothing;
  }
  switch (kind) {
    case TValueKind::Nothing:
      return TValue::OfText(String());
    case TValueKind::Integer:
    case TValueKind::Float:
    case TValueKind::DateTime:
      if (!variable->GetFormatString().empty()) return TValue::OfText(variable->GetAsString(expander, guard, true));
      if (!haveValue) value = variable->GetAsVariant(expander, guard, true);
      if (kind == TValueKind::Integer) return TValue::Of(Make<TIntegerDescriptor>(value.AsInt64()));
      if (kind == TValueKind::Float) return TValue::Of(Make<TNumericDescriptor>(value.AsDouble()));
      return TValue::Of(Make<TDateTimeDescriptor>(value.AsDateTime()));
    case TValueKind::Boolean:
      if (!haveValue) value = variable->GetAsVariant(expander, guard, true);
      return TValue::Of(Make<TBooleanDescriptor>(value.AsBoolean()));
    case TValueKind::Password:
      if (FMaskPasswordVars) {
        ++FMasked;
        return TValue::OfText(u"*****");
      }
      break;
    case TValueKind::Text:
      break;
  }
  String text;
  if (defaults)
    text = variable->GetDefaultValue();
  else if (haveValue)
    text = VarToStr(value);
  else
    text = variable->GetAsString(expander, guard, true);
  if (!expand) return TValue::OfText(std::move(text));

  // A macro is recomputed on every read, so only other variables can be met again while they are expanded.
  const String key = macro ? String() : MemberNameKey(variable->GetFullName());
  if (!macro && !guard->TryPushVariable(key))
    throw EVariableRecursionException(u"Recursive Variable reference found : " + variable->GetName());
  TValue result;
  try {
    result = ExpandValueText(variable, text, guard);
  } catch (...) {
    if (!macro) guard->TryPopVariable(key);
    throw;
  }
  if (!macro && !guard->TryPopVariable(key))
    throw EVariableRecursionException(u"Recursion protection failed : " + variable->GetName());
  return result;
}

TExpressionEngine::TValue TExpressionEngine::ExpandValueText(const Ref<IVariable>& variable, const String& text,
                                                            const Ref<IVariableAntiRecursion>& guard) {
  // A value read inside a reference nests like an argument, so a long chain of variables meets the bound.
  TVariableSenseParser::TNesting level;
  TValue result;
  String error;
  if (Expand(text, guard, result, error)) return result;
  // The message quotes the text it failed on, and a password's text is the password itself.
  if (variable->GetIsPassword())
    throw Exception(u"The value of password variable " + variable->GetName() +
                    u" could not be expanded (the error is not shown: it may quote the password)");
  throw Exception(error);
}

Ref<IDescriptor> TExpressionEngine::ExpandVariable(const Ref<IVariable>& variable,
                                                   const Ref<IVariableAntiRecursion>& antiRecursion) {
  const Ref<IVariableAntiRecursion>& guard = antiRecursion ? antiRecursion : FAntiRecursion;
  if (std::find(FExpandedVariables.begin(), FExpandedVariables.end(), variable) != FExpandedVariables.end()) {
    Ref<IVariable> overridden;
    if (FVariableNameSpace && FVariableNameSpace->TryFindOverridden(variable, overridden) && overridden)
      return ExpandVariable(overridden, guard);
    return TextOf(String());
  }
  FExpandedVariables.push_back(variable);
  struct TRemove {
    std::vector<Ref<IVariable>>& List;
    ~TRemove() { List.pop_back(); }
  } remove{FExpandedVariables};
  const TValue value = VariableValue(variable, guard, false, true);
  return value ? value.AsDescriptor() : nullptr;
}

// ---- The expander and the parser stack ----------------------------------------------------------------------

String TExpressionEngine::Expand(bool defaults, const Ref<IVariableNameSpace>&,
                                 const Ref<IVariableAntiRecursion>& antiRecursion, const String& value,
                                 bool raiseExceptions) {
  PushState();
  struct TPop {
    TExpressionEngine& Engine;
    ~TPop() { Engine.PopState(); }
  } pop{*this};
  const Ref<IDescriptor> result = defaults ? ExpandExpressionDefaults(value, antiRecursion, raiseExceptions)
                                           : ExpandExpression(value, antiRecursion, raiseExceptions);
  return result ? result->ToString() : String();
}

void TExpressionEngine::PushState() {
  FParserStack.push_back(FParser);
  FParser = Make<TVariableSenseParser>(nullptr, FAntiRecursion, FResolver);
  // A macro can be read while a reference is half parsed: the resolver's state is the reference's.
  if (FResolver) FResolver->PushState();
}

void TExpressionEngine::PopState() {
  if (FParserStack.empty()) return;
  FParser = std::move(FParserStack.back());
  FParserStack.pop_back();
  if (FResolver) FResolver->PopState();
}

}  // namespace Kestrix
