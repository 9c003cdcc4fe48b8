#!/usr/bin/env bash
# Prepares a fresh Debian machine (installs the packages the project needs when
# they are missing) and builds the project into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libplist-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev libpng-dev gobjc python3-cairo clang-14 libclang-rt-14-dev
          libcairo2-dev libpango1.0-dev fonts-inter)
packages+=(libedit-dev)  # line editing and history in wendlow-sim shell
packages+=(lld-14 llvm-14 dpkg-dev)  # the phone build, its checks and the .deb (scripts/package.sh)
packages+=(libssl-dev)  # the phone tests check the code signatures' page hashes
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
