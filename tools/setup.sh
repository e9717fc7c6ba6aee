#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (only what is missing),
# then the page's npm packages, and with --e2e also those of the end-to-end
# tests; npm packages are installed afresh only when a lock file differs from
# what is installed. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

npm_dirs=(desktop-client)
[ "${1:-}" = "--e2e" ] && npm_dirs+=(tests/e2e)

packages=(
  build-essential cmake pkg-config git clang-format
  libsqlite3-dev libsodium-dev libsimdjson-dev libbrotli-dev libzip-dev zlib1g-dev libarchive-dev
  libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev  # libcurl: the updater plugin
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  xvfb xauth webkit2gtk-driver fonts-noto-cjk xdotool xclip poppler-utils minisign
  fonts-droid-fallback fonts-dejavu-core
  sqlite3 zip unzip p7zip-full python3 zstd openssl ca-certificates
)

# One query for all of them; a package dpkg does not know is missing too.
installed=" $(dpkg-query -W -f='${Package}:${Status} ' "${packages[@]}" 2>/dev/null || true) "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p:install ok installed "* ]] || missing+=("$p")
done
# Node.js may come from elsewhere than Debian's package (its version is checked below).
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tool chain (Vite 8, WebdriverIO 9) needs Node.js 20.19 or newer.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "Node.js $(node --version) is too old: the page needs 20.19 or newer (Debian 12's own nodejs is 18; NodeSource's nodejs 20 package works)." >&2
  exit 1
fi

for dir in "${npm_dirs[@]}"; do
  if [ -f "$dir/package-lock.json" ] && ! node tools/npm_current.mjs "$dir"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
