#!/usr/bin/env bash
# The page: the core built as WebAssembly with Debian's clang 14 for
# wasm32-wasi, its unit tests and fuzz corpus run under node, and
# build/web/liczarka.html put together (cmake --workflow --preset web).
# Run as root on a fresh Debian 12 machine; .ci/web.sh calls it before the
# browser tests.
source "$(dirname "$0")/common.sh"

step "install the WebAssembly toolchain and node"
bounded 600 apt-get update
bounded 1200 apt-get install -y --no-install-recommends \
  cmake ninja-build clang-14 lld-14 llvm-14 googletest gettext \
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
# node runs the tests (node:wasi, preview1) and puts the page together:
# Debian 12's own (18) or newer will do.
command -v node >/dev/null || bounded 600 apt-get install -y --no-install-recommends nodejs
node -e 'process.exit(+process.versions.node.split(".")[0] >= 18 ? 0 : 1)' || {
  echo "node 18 or newer is needed (node:wasi, preview1); found $(node --version)" >&2
  exit 1
}

step "the page and the core's tests under node"
bounded 1800 cmake --workflow --preset web
ls -l build/web/liczarka.html
