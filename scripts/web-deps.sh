#!/usr/bin/env bash
# Installs the page tests' Node packages (Playwright's core, which drives
# Debian's chromium; it downloads no browser of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web_tests="$root/tests/web"
[ -f "$web_tests/package.json" ] || exit 0
if [ ! -d "$web_tests/node_modules/playwright-core" ]; then
  (cd "$web_tests" && npm ci --no-audit --no-fund --silent)
fi
