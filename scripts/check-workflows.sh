#!/usr/bin/env bash
# Lints every workflow in .github/workflows/ with action-validator (its
# schema of GitHub's workflow files), installed from the npm registry into
# tools/workflow-lint/node_modules at the version its lock file names.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=common.sh
source "$root/scripts/common.sh"
lint="$root/tools/workflow-lint"
ensure_setup
if [ ! -x "$lint/node_modules/.bin/action-validator" ] ||
  [ "$lint/package-lock.json" -nt "$lint/node_modules/.package-lock.json" ]; then
  (cd "$lint" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
status=0
for workflow in "$root"/.github/workflows/*.yml; do
  if ! "$lint/node_modules/.bin/action-validator" "$workflow"; then
    echo "workflow lint: ${workflow#"$root"/} fails" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "workflow lint: every workflow passes"
exit $status
