#!/usr/bin/env bash
# Builds the library, the apps and the whole test suite with clang and libc++
# (the device toolchain's standard library) and runs the suite. GoogleTest is
# built first from Debian's sources (/usr/src/googletest) with the same
# library: the packaged one is built against libstdc++. The benchmarks are not
# built (Debian's Google Benchmark is libstdc++ too). Debian's cpp-httplib is
# a compiled library built against libstdc++ as well: its Debian source of the
# installed version (the header-only httplib.h) is fetched with apt-get from
# the machine's own Debian sources and used instead.
# Environment: VELMORA_BUILD_DIR (default build-libcxx), CLANG_VERSION (14).
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMORA_BUILD_DIR:-build-libcxx}
version=${CLANG_VERSION:-14}
jobs=${VELMORA_JOBS:-$(nproc)}
export CC=clang-$version CXX=clang++-$version
flags="-stdlib=libc++"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

gtest_prefix="$PWD/$build/googletest"
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "-- building GoogleTest with libc++ into $gtest_prefix"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" "${launcher[@]}" > /dev/null
  cmake --build "$build/googletest-build" -j "$jobs" > /dev/null
  cmake --install "$build/googletest-build" > /dev/null
fi

# httplib.h of the installed libcpp-httplib-dev, from its Debian source package.
httplib_dir="$PWD/$build/httplib"
if [ ! -f "$httplib_dir/httplib.h" ]; then
  httplib_version=$(dpkg-query -W -f='${Version}' "libcpp-httplib-dev:$(dpkg --print-architecture)")
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial" "$work/parts"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: .*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/parts/debian.sources"
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$work/parts/debian.list"
  fi
  apt_src=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" -o Dir::State::Lists="$work/lists")
  apt-get "${apt_src[@]}" update > "$work/update.log" 2>&1 || { cat "$work/update.log"; exit 1; }
  (cd "$work" && apt-get "${apt_src[@]}" source --download-only "cpp-httplib=$httplib_version" > source.log 2>&1) ||
    { cat "$work/source.log"; exit 1; }
  (cd "$work" && dpkg-source -x ./*.dsc src > /dev/null)
  mkdir -p "$httplib_dir"
  cp "$work/src/httplib.h" "$work/src/LICENSE" "$httplib_dir/"
  rm -rf "$work"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$gtest_prefix" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" -DVELMORA_HTTPLIB_HEADER_DIR="$httplib_dir" "${launcher[@]}" \
  ${VELMORA_CMAKE_ARGS:-} > /dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
