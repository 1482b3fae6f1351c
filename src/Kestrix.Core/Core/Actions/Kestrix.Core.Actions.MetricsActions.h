// Set Metrics: sends named metric values of the run to the log. It is not one of the core's own types: a host
// that wants it calls MetricsActions::RegisterActions once after InitCore (and RegisterMetrics for the
// catalogue the names are checked against).
#pragma once

#include <memory>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"

namespace Kestrix {

class TStringList;

class TZCSetMetricsAction : public TZCAction {
  KX_REFLECT(TZCSetMetricsAction)

 public:
  TZCSetMetricsAction();
  ~TZCSetMetricsAction() override;
  bool Execute() override;
  String GetFormattedDescription() override;
  void GetHiddenProperties(TStrings* list) override;

  // Each line: category|metric|value|type, category and metric in their display form, type "0" for an
  // integer metric and "1" (or missing or not a number) for a string metric.
  TStrings* GetMetricsList();
  void SetMetricsList(TStrings* value);

 private:
  std::unique_ptr<TStringList> FMetricsList;
};

namespace MetricsActions {
// Registers Set Metrics in "Misc"; for hosts, after InitCore.
KX_API void RegisterActions();
}  // namespace MetricsActions

}  // namespace Kestrix
