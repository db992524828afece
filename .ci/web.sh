#!/usr/bin/env bash
# The page: builds it (.ci/web_build.sh: the wasm toolchain, the web
# preset's workflow with its tests under node), then drives it in Debian's
# headless Chromium with puppeteer-core (tests/web), against the native
# program the "build and run every test" step left in build/release. No
# browser is downloaded. Every stage is bounded, so a hang fails with its
# output, and no Chromium outlives the step.
source "$(dirname "$0")/common.sh"

# nodejs and npm come with the web build's tools on a fresh machine; node
# may already be there from elsewhere.
packages=(chromium)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
bounded 1200 apt-get install -y --no-install-recommends "${packages[@]}"
chromium --version
node --version

if [ -f .ci/web_build.sh ]; then
  bounded 1800 bash .ci/web_build.sh
else
  bounded 1200 apt-get install -y --no-install-recommends \
    wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14
  bounded 1800 cmake --workflow --preset web
fi

[ -x build/release/program/liczarka ] && [ -x build/release/tests/liczarka_model ] ||
  bounded 900 cmake --build --preset release --target liczarka liczarka_model

(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 bounded 300 npm ci --no-audit --no-fund)

# Chromium's processes are the test's children; should the test be killed
# at its bound, any left over are found by their profiles, which are all
# made in a directory of this step's own, and ended one by one.
LICZARKA_WEB_PROFILES=$(mktemp -d "${TMPDIR:-/tmp}/liczarka-web-profiles.XXXXXX")
export LICZARKA_WEB_PROFILES
stray_chromium() {
  local pid
  for pid in $(pgrep -f -- "--user-data-dir=$LICZARKA_WEB_PROFILES/" || true); do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$LICZARKA_WEB_PROFILES"
}
trap stray_chromium EXIT
bounded 900 node tests/web/run.mjs
