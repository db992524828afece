# Sourced by the CI scripts: strict mode, the repository root as working
# directory, CI settings, and the two helpers every script uses.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export CI=${CI:-true}
export DEBIAN_FRONTEND=noninteractive

# step TEXT: a heading with the time, so a slow step shows in the log.
step() { printf '\n==== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }

# bounded SECONDS COMMAND...: a step that hangs fails with its output.
bounded() { timeout --kill-after=30 "$@"; }
