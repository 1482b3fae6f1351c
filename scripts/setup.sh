#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libsqlite3-dev sqlite3 libxml2-dev libxslt1-dev zlib1g-dev libzip-dev
  libssl-dev openssl libicu-dev libcurl4-openssl-dev duktape-dev unzip
  chromium  # the HTML log export's browser test renders pages headless
  nlohmann-json3-dev libyaml-dev libyaml-cpp-dev  # references of the YAML and JSON tests and benchmarks
  libmono-2.0-dev mono-runtime mono-mcs  # the embedded .NET runtime and the C# compiler of its test library
  libburn-dev libisofs-dev libisoburn-dev  # disc recorders and ISO images (headers; opened on first use)
  xorriso genisoimage  # read images back in the disc tests and the ISO benchmark
  mono-devel  # the SDK tools the .NET tool actions run (gacutil, sn)
  nunit-console libnunit-cil-dev  # the NUnit 2.6 console runner and framework the NUnit action runs
  mono-utils  # monodis, which lists the resources of a compiled project in the tests
  libqpdf-dev libpoppler-cpp-dev libcairo2-dev libpango1.0-dev libtiff-dev libjpeg62-turbo-dev unrtf  # the PDF kit
  qpdf poppler-utils libtiff-tools python3-xlrd file  # checks of the PDF tests
  gettext-base  # envsubst, the reference of the Replace Variables benchmark
  libhunspell-dev hunspell-en-us hunspell  # the spelling check (opened on first use), its dictionary and bench reference
  libgraphicsmagick1-dev libturbojpeg0-dev libexif-dev  # the image actions (headers; opened on first use)
  graphicsmagick libjpeg-turbo-progs  # references of the image benchmarks
  ant  # the reference of the console host benchmark's Delay rows (it brings a headless Java runtime)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
