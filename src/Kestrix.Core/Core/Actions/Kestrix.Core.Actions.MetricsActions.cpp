/*
 * Turns stored text lines into metric messages of the run. Execute cuts a line into fields, maps
 * the display names to internal names through the metrics registry, expands the value and sends it
 * as an integer or a string. The first value that cannot be expanded or converted ends the action
 * as failed, and metrics sent before it stay sent. The description reads the same lines but shows
 * only category and metric.
 */
#include "Core/Actions/Kestrix.Core.Actions.MetricsActions.h"

#include <algorithm>

#include "Core/Actions/Kestrix.Core.Actions.RunSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Metrics/Kestrix.Core.Metrics.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

// The four fields of a line; "|" separates them and each may hold blanks and commas.
std::vector<String> Fields(const String& line) {
  // Rewrites the line as quoted comma text, so App|Size|5|0 becomes "App","Size","5","0" and the
  // string list does the splitting.
  String quoted = u"\"";
  for (char16_t c : line) {
    if (c == u'|')
      quoted += u"\",\"";
    else
      quoted += c;
  }
  quoted += u"\"";
  TStringList parts;
  parts.SetCommaText(quoted);
  std::vector<String> fields;
  for (Integer i = 0; i < parts.Count(); ++i) fields.push_back(parts[i]);
  // Pads a short line with empty fields, so callers may index 0 to 3 unchecked.
  fields.resize(std::max<size_t>(fields.size(), 4));
  return fields;
}

}  // namespace

TZCSetMetricsAction::TZCSetMetricsAction() : FMetricsList(std::make_unique<TStringList>()) {}
// Defined here because the header only forward-declares TStringList, and unique_ptr needs the full
// type to delete it.
TZCSetMetricsAction::~TZCSetMetricsAction() = default;

TStrings* TZCSetMetricsAction::GetMetricsList() { return FMetricsList.get(); }
void TZCSetMetricsAction::SetMetricsList(TStrings* value) { FMetricsList->Assign(*value); }

bool TZCSetMetricsAction::Execute() {
  if (FMetricsList->Count() == 0) {
    SendMessage(u"No Metrics to set!", TStatusTag::Warning);
    return true;
  }
  Ref<IZCMetricsRegistry> registry = ZCMetricsRegistry();
  for (Integer i = 0; i < FMetricsList->Count(); ++i) {
    const std::vector<String> fields = Fields(FMetricsList->Strings(i));
    const String category = registry->GetInternalName(fields[0]);
    const String metric = registry->GetInternalName(fields[1]);
    String value;
    if (!TryExpandExpression(u"Value", fields[2], value, true)) return false;
    Integer type = 1;
    // Sets 1 again so the default does not depend on what a failed conversion left in type.
    if (!TryStrToInt(fields[3], type)) type = 1;
    if (type == 0) {
      try {
        SendMetricInt(category, metric, StrToInt(value), false);
      } catch (const std::exception& e) {
        // Shows the value as written, before expansion; the exception text follows as a second
        // message.
        SendMessage(u"Error Sending Metric : " + category + u"," + metric + u"," + fields[2], TStatusTag::Error);
        SendMessage(ActionExceptionText(e), TStatusTag::Error);
        return false;
      }
    } else if (type == 1) {
      SendMetricString(category, metric, value, false);
    }
  }
  return true;
}

String TZCSetMetricsAction::GetFormattedDescription() {
  const bool several = FMetricsList->Count() >= 2;
  String entries;
  for (Integer i = 0; i < FMetricsList->Count(); ++i) {
    const String& line = FMetricsList->Strings(i);
    const size_t first = line.find(u'|');
    const String category = line.substr(0, first);
    String metric;
    // Without a second separator the length is huge and substr stops at the line's end, so
    // App|Size still gives Size.
    if (first != String::npos) metric = line.substr(first + 1, line.find(u'|', first + 1) - first - 1);
    const String entry = category + u" - " + metric;
    if (i > 0) entries += u",";
    entries += several ? u"(" + entry + u")" : entry;
  }
  return GetActionName() + u" [" + entries + u"]";
}

void TZCSetMetricsAction::GetHiddenProperties(TStrings* list) {
  TZCAction::GetHiddenProperties(list);
  list->Add(u"MetricsList");
}

KX_REGISTER_CLASS(TZCSetMetricsAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.metrics.record");
  c.Property(u"MetricsList", &T::GetMetricsList, &T::SetMetricsList);
}
KX_ACTION_CLASS(TZCSetMetricsAction, {.ActionName = u"Set Metrics"});

namespace MetricsActions {
void RegisterActions() { ActionService()->RegisterAction(u"Misc", ActionClassOf<TZCSetMetricsAction>(), u"HCOMMENT"); }
}  // namespace MetricsActions

}  // namespace Kestrix
