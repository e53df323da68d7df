#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, when missing,
# and any further packages named as arguments (the fuzz and benchmark
# scripts name what only they use).
#   scripts/install-deps.sh [PACKAGE...]
set -eu
packages="build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-qpa-plugins libgl-dev libqt6opengl6-dev qt6-charts-dev
  python3 python3-pyvisa python3-pyvisa-py python3-serial
  libcli11-dev python3-pytest python3-setuptools python3-pip file
  prometheus-cpp-dev prometheus systemd libtirpc-dev rpcsvc-proto rpcbind libmicrohttpd-dev
  help2man debhelper dh-python python3-all pybuild-plugin-pyproject fakeroot lintian"
missing=""
for p in $packages "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # These packages are tools of the build and the tests: a service one of
  # them brings (prometheus) is not started. Tests start their own instances.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends $missing
fi
