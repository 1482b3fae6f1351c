/*
 * Keeps an in-memory catalogue of metric names by category and offers each registered name to the
 * scripting service as a constant. Each entry of the category list carries, as its object, a
 * second list with that category's metrics, and the entries of that list carry a value type in the
 * object slot. Registration goes through EnsureCategory, which creates what is missing, while
 * queries go through Find, which creates nothing.
 */
#include "Core/Metrics/Kestrix.Core.Metrics.Interfaces.h"

#include <cstdint>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Service.h"
#include "RTL/Classes.h"

namespace Kestrix {

namespace {

// The result is a number in pointer form, so it must never be dereferenced or freed.
// MetricValueTypeOf reverses the cast.
TObject* TypeAsObject(TZCMetricsValueType type) {
  return reinterpret_cast<TObject*>(static_cast<std::intptr_t>(type));
}

// A host without a scripting service still gets its catalogue; scripts only exist with one.
void PublishConstant(const String& name, const String& value) {
  if (TCoreIoC::RegistrationSerial<ICoreScriptingService>() == 0) return;
  CoreScriptingService()->RegisterConstant(name, Variant(value));
}

// No lock: every registration happens on the host thread at start-up, before any run; run threads only read.
class TZCMetricsRegistry : public TInterfacedObject, public virtual IZCMetricsRegistry {
 public:
  TZCMetricsRegistry() : FCategories(true) {}

  void RegisterCategory(const String& category) override { EnsureCategory(category); }

  void RegisterMetric(const String& category, const String& metric, TZCMetricsValueType valueType) override {
    TStringList* metrics = EnsureCategory(category);
    if (metrics->IndexOf(metric) < 0) metrics->AddObject(metric, TypeAsObject(valueType));
    // "Build_Version" is published as mnBuildVersion with the value "Build_Version". The category
    // is not part of the constant, so "Warnings" in two categories publishes the same name and
    // value twice.
    PublishConstant(u"mn" + GetDisplayName(metric), metric);
  }

  bool IsMetricRegistered(const String& category, const String& metric) override {
    TStringList* metrics = Find(category);
    return metrics && metrics->IndexOf(metric) >= 0;
  }

  // Names only: the metric lists stay ours.
  void GetCategories(TStrings* list) override {
    list->Clear();
    for (Integer i = 0; i < FCategories.Count(); ++i) list->Add(FCategories.Strings(i));
  }

  void GetMetrics(const String& category, TStrings* list, bool displayNames) override {
    TStringList* metrics = Find(category);
    if (!metrics) return;
    list->Clear();
    for (Integer i = 0; i < metrics->Count(); ++i)
      list->AddObject(displayNames ? GetDisplayName(metrics->Strings(i)) : metrics->Strings(i), metrics->Objects(i));
  }

  String GetDisplayName(const String& name) override {
    String out;
    for (char16_t c : name)
      if (c != u'_') out += c;
    return out;
  }

  String GetInternalName(const String& displayName) override {
    String out;
    for (size_t i = 0; i < displayName.size(); ++i) {
      const char16_t c = displayName[i];
      // Puts "_" before each capital from A to Z except a leading one: "BuildDuration" becomes
      // "Build_Duration".
      if (i > 0 && c >= u'A' && c <= u'Z') out += u'_';
      out += c;
    }
    return out;
  }

 private:
  TStringList* Find(const String& category) {
    const Integer i = FCategories.IndexOf(category);
    return i < 0 ? nullptr : static_cast<TStringList*>(FCategories.Objects(i));
  }
  TStringList* EnsureCategory(const String& category) {
    if (TStringList* metrics = Find(category)) return metrics;
    // This list must not own its objects, because they are value types in pointer form.
    // FCategories frees the list itself.
    auto* metrics = new TStringList();
    FCategories.AddObject(category, metrics);
    PublishConstant(u"mc" + GetDisplayName(category), category);
    return metrics;
  }

  TStringList FCategories;  // owns each category's list of metric names
};

}  // namespace

Ref<IZCMetricsRegistry> NewZCMetricsRegistry() { return Ref<IZCMetricsRegistry>(Make<TZCMetricsRegistry>()); }

Ref<IZCMetricsRegistry> ZCMetricsRegistry() {
  static const Ref<IZCMetricsRegistry> registry = NewZCMetricsRegistry();
  return registry;
}

// Meant for lists filled by GetMetrics, with an index inside the list; an ordinary object in the
// slot would give a meaningless type.
TZCMetricsValueType MetricValueTypeOf(const TStrings* list, Integer index) {
  return static_cast<TZCMetricsValueType>(reinterpret_cast<std::intptr_t>(list->Objects(index)));
}

}  // namespace Kestrix
