// The catalogue of known metric categories and metric names with their value types. Stored names separate
// words with "_" ("Build_Duration"); their display names drop it ("BuildDuration"). Every category and metric
// is also published to action scripts as a constant: "mc" or "mn" and the display name, the stored name as
// its value.
#pragma once

#include "RTL/System.h"
#include "RTL/TypInfo.h"

namespace Kestrix {

class TStrings;

KX_ENUM(TZCMetricsValueType, Byte, vtInteger, vtString)

struct IZCMetricsRegistry : virtual IInterface {
  KX_INTERFACE_NOGUID(IZCMetricsRegistry)
  // Adds the category with no metrics unless it is known; publishes its "mc" constant when added.
  virtual void RegisterCategory(const String& category) = 0;
  // Adds a missing category too; a metric the category lists already keeps its first type. The "mn" constant
  // is published in every case.
  virtual void RegisterMetric(const String& category, const String& metric, TZCMetricsValueType valueType) = 0;
  virtual bool IsMetricRegistered(const String& category, const String& metric) = 0;
  virtual void GetCategories(TStrings* list) = 0;
  // The category's metrics, each with its type as the entry's object (MetricValueTypeOf); an unknown category
  // leaves the list as it was.
  virtual void GetMetrics(const String& category, TStrings* list, bool displayNames) = 0;
  virtual String GetDisplayName(const String& name) = 0;
  virtual String GetInternalName(const String& displayName) = 0;
};

// The process-wide registry, made by the first call (also when two threads ask at once) and kept to the end.
Ref<IZCMetricsRegistry> ZCMetricsRegistry();

// A registry of its own, apart from the process's (for tests).
Ref<IZCMetricsRegistry> NewZCMetricsRegistry();

// The type GetMetrics put beside the entry at index.
TZCMetricsValueType MetricValueTypeOf(const TStrings* list, Integer index);

}  // namespace Kestrix
