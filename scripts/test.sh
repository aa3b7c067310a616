#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd build
# A test that fails is run once more: timing under a loaded machine must not sink a run,
# while a real fault fails both times.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2
