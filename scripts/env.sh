# Sourced by the build and test scripts: the build folder, the shared compiler cache, the job count and the
# warnings setting. Expects $root.
build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumacron-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# JOBS caps the parallel jobs on a shared machine.
jobs="${JOBS:-$(nproc)}"
# Warnings fail the build here as in CI; LUMACRON_WERROR=OFF relaxes that for a local experiment.
werror="${LUMACRON_WERROR:-ON}"
# Units compile in batches (cmake's unity build): a build from scratch parses each header once a batch.
# LUMACRON_UNITY=OFF compiles one unit at a time, which suits editing a single file.
unity="${LUMACRON_UNITY:-ON}"
