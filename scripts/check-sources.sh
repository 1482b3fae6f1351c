#!/usr/bin/env bash
# Source rules the compiler cannot check, run by scripts/test.sh before the build:
# - a layer includes only its own headers and those of the layers below it (the link checks of
#   cmake/Layers.cmake catch the calls, this the includes);
# - time is read and waited for only through the one clock (RTL/Clock.h), in every folder of src/: the engine,
#   its plug-ins, the forms and the host;
# - no source file of src/ is longer than a reader can hold (1,500 lines): a longer unit is split into parts
#   named unit + "." + part.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src/Kestrix.Core"
status=0

# folder: the include prefixes its files may use (besides system headers).
layers=(
  "RTL: RTL/"
  "Libraries/CancellationToken: RTL/ Libraries/CancellationToken/"
  "Libraries/Uri: RTL/ Libraries/Uri/"
  "Libraries/RegularExpression: RTL/ Libraries/RegularExpression/"
  "Libraries/CNGCrypt: RTL/ Libraries/CNGCrypt/ Core/Utils/Kestrix.Core.Utils.LibCrypto.h"
  "Core/Utils: RTL/ Libraries/CNGCrypt/ Libraries/RegularExpression/ Core/Utils/"
  "Libraries/HttpClient: RTL/ Libraries/CancellationToken/ Libraries/Uri/ Libraries/HttpClient/ Core/Utils/"
  "Libraries/YAML: RTL/ Libraries/YAML/ Core/Utils/Kestrix.Core.Utils.DateTime.h"
  "Libraries/CommandLine: RTL/ Libraries/CommandLine/ Core/Utils/Kestrix.Core.Utils.Path.h"
  "Libraries/ScriptDispatch: RTL/ Libraries/ScriptDispatch/ Core/Utils/Kestrix.Core.Utils.System.h"
  "Lexing: RTL/ Lexing/"
  "Parsing: RTL/ Lexing/ Parsing/"
  "Libraries/VBScript: RTL/ Lexing/ Parsing/ Libraries/RegularExpression/ Libraries/ScriptDispatch/ Libraries/VBScript/ ActiveScripting/Kestrix.ActiveScripting.Backend.h"
)
for row in "${layers[@]}"; do
  folder="${row%%:*}"
  allowed="${row#*: }"
  pattern="#include \"($(echo "$allowed" | sed 's/ /|/g'))"
  while IFS= read -r hit; do
    echo "check-sources: $hit: a file of $folder/ may include only from: $allowed" >&2
    status=1
  done < <(grep -rnE '^#include "' "$folder" | grep -vE "^[^:]+:[0-9]+:$pattern" || true)
done

cd "$root/src"
while IFS= read -r hit; do
  echo "check-sources: $hit: read time and wait through Clock() (RTL/Clock.h)" >&2
  status=1
done < <(grep -rnE 'sleep_for|sleep_until|steady_clock::now|system_clock::now|high_resolution_clock::now|clock_gettime|gettimeofday|nanosleep|usleep' . |
           grep -vE '^\./Kestrix\.Core/RTL/(Clock|Threads)\.cpp:' || true)

max_lines=1500
while IFS= read -r hit; do
  echo "check-sources: ${hit#* } has ${hit%% *} lines: split it into parts of at most $max_lines (unit.part.cpp)" >&2
  status=1
done < <(find . \( -name '*.cpp' -o -name '*.h' \) -exec wc -l {} + | grep -v ' total$' |
           awk -v max="$max_lines" '$1 > max { print $1, $2 }' || true)

[ "$status" -eq 0 ] && echo "check-sources: the layers' includes, the clock calls and the file lengths are clean"
exit "$status"
