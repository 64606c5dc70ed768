#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the client
# need. Non-interactive and idempotent; quick when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libbrotli-dev libssl-dev libidn2-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool dbus-x11 openbox x11-utils
  nginx-light curl openssl python3 xdg-utils
  fonts-wqy-microhei at-spi2-core desktop-file-utils
  clang libclang-rt-14-dev llvm-14 clang-format
)

# Services that a package starts on install and that only the tests need,
# each started by the tests themselves.
TEST_ONLY_SERVICES=(nginx)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
((${#missing[@]})) || exit 0

SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
# sudo drops the caller's environment: the setting travels on the command line.
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0)
log="$(mktemp -t orvanel-setup.XXXXXX.log)"

run_quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "!! setup failed: $*" >&2
    tail -n 40 "$log" >&2
    echo "!! full output: $log" >&2
    exit 1
  fi
}

# Keeps services of the test-only packages from starting during the install
# (invoke-rc.d and deb-systemd-invoke ask policy-rc.d first), unless the
# machine already has its own policy.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e "$policy" ]]; then
  printf '#!/bin/sh\n# Left by orvanel setup only while it installs.\nexit 101\n' |
    run_quietly "${SUDO[@]}" tee "$policy"
  run_quietly "${SUDO[@]}" chmod 0755 "$policy"
  own_policy=1
fi
remove_policy() { ((own_policy)) && "${SUDO[@]}" rm -f "$policy" || true; }
trap remove_policy EXIT

echo "== setup: updating the package lists"
run_quietly "${APT[@]}" update
echo "== setup: installing ${#missing[@]} packages (output in $log)"
run_quietly "${APT[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null

# A test-only service installed just now is neither left running nor enabled.
for service in "${TEST_ONLY_SERVICES[@]}"; do
  [[ " ${missing[*]} " == *" ${service}"* ]] || continue
  echo "== setup: leaving the $service service stopped and disabled"
  if [[ -d /run/systemd/system ]]; then
    "${SUDO[@]}" systemctl disable --now "$service" >>"$log" 2>&1 || true
  else
    "${SUDO[@]}" systemctl disable "$service" >>"$log" 2>&1 || true
    "${SUDO[@]}" invoke-rc.d "$service" stop >>"$log" 2>&1 || true
  fi
  "${SUDO[@]}" update-rc.d "$service" disable >>"$log" 2>&1 || true
done
rm -f "$log"
