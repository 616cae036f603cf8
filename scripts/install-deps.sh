#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and fuzzers need.
# Safe to re-run: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl zip unzip python3 openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev
  libstb-dev libzip-dev libplist-dev libicu-dev libssl-dev fonts-dejavu-core
  chromium
  libspdlog-dev libfmt-dev rapidjson-dev libsimdjson-dev
  clang-14 libclang-rt-14-dev clang-format-14
  libc++-14-dev libc++abi-14-dev dpkg-dev xz-utils
  munge slurmctld slurmd slurm-client
  openjdk-17-jdk-headless
  # The aarch64 cross build (scripts/arm64.sh): Debian's cross toolchain,
  # qemu-user and the :arm64 multiarch libraries it links.
  g++-aarch64-linux-gnu qemu-user-static
  libcurl4-openssl-dev:arm64 libsqlite3-dev:arm64 libicu-dev:arm64 libzip-dev:arm64 libplist-dev:arm64
  libstb-dev:arm64 libssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libcpp-httplib-dev:arm64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
