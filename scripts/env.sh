# Sourced by the build and test scripts: the build folder, the shared compiler cache, the job count and the
# warnings setting. Expects $root.
build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumacron-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The precompiled headers: their compile's definitions and time macros are its own, and the header is made
# during the build, so its time stamps are newer than ccache would otherwise trust.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# JOBS caps the parallel jobs on a shared machine.
jobs="${JOBS:-$(nproc)}"
# Warnings fail the build here as in CI; LUMACRON_WERROR=OFF relaxes that for a local experiment.
werror="${LUMACRON_WERROR:-ON}"
# The test trees (the sanitizers', ThreadSanitizer's) are compiled by clang, in about half the time g++ takes
# for the same instrumented code; the optimised tree of the benchmarks keeps the system's compiler.
test_compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# Units compile in batches (cmake's unity build): a build from scratch parses each header once a batch.
# LUMACRON_UNITY=OFF compiles one unit at a time, which suits editing a single file.
unity="${LUMACRON_UNITY:-ON}"
