#!/usr/bin/env bash
# Installs what the side-by-side benchmarks need beyond the build's own packages: the peer
# reverbs from Debian (LV2: dragonfly-reverb-lv2, calf-plugins; LADSPA: rev-plugins), the LV2
# host library the peer host builds on, and the tools bench/compare.sh runs.
#   bench/setup-peers.sh
set -euo pipefail
packages=(dragonfly-reverb-lv2 calf-plugins rev-plugins liblilv-dev ladspa-sdk sox)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
[ "$(id -u)" -eq 0 ] && sudo= || sudo=sudo
echo "setup-peers: installing ${need[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
