#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: packages
# already present are skipped, and apt is only asked when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 libqt6sql6-sqlite libqt6sql6-psql
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-base-dev-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev libpugixml-dev libedf-dev libicu-dev
  xvfb xauth poppler-utils fonts-dejavu-core
  python3 python3-openpyxl python3-numpy python3-scipy
  postgresql
  clang libclang-rt-14-dev
  ccache locales desktop-file-utils appstream dpkg-dev file
  qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The tests run once more under the Russian locale our clinics use.
ensure_ru_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_ru_locale
  exit 0
fi

echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_ru_locale
