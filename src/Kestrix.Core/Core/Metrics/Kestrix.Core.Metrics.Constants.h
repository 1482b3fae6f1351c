// The metrics every host knows: the build, compiler, help-compiler, unit-test, analysis, artifact and build-info
// metrics. Hosts call RegisterMetrics once at start-up, after InitCore; nothing in the engine calls it.
#pragma once

namespace Kestrix {

KX_API void RegisterMetrics();

}  // namespace Kestrix
