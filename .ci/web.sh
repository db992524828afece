#!/usr/bin/env bash
# The page: builds it (.ci/web_build.sh: the wasm toolchain, the web
# preset's workflow with its tests under node), then drives it in Debian's
# headless Chromium with puppeteer-core (tests/web), against the native
# program the "build and run every test" step left in build/release. No
# browser is downloaded. Every stage is bounded, so a hang fails with its
# output, and no Chromium outlives the step.
source "$(dirname "$0")/common.sh"

bounded 1800 bash .ci/web_build.sh

step "the page in headless Chromium, against the native program"
# Debian's Chromium; npm where node came without it (Debian's nodejs).
packages=(chromium)
command -v npm >/dev/null || packages+=(npm)
bounded 1200 apt-get install -y --no-install-recommends "${packages[@]}"
chromium --version
node --version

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
