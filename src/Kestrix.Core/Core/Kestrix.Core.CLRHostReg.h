// The CLR side of the engine. Its registrations (the CLR options, the .NET user actions, the PowerShell and
// Python engines) are a start-up step; the CLR itself starts on first use, by a managed engine or the
// assembly cache, and loads nothing before.
#pragma once

namespace Kestrix {

struct IAssemblyCache;

// Starts the CLR and makes the engine's domain in the cache, once per process. Raises the start-up's own
// texts to the caller; after a failure the next call tries again.
void EnsureCLRStarted(IAssemblyCache& cache);
// The same for the process-wide assembly cache.
void EnsureCLRStarted();

}  // namespace Kestrix
