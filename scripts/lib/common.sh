# Shared by the entry points: installing missing Debian packages and configuring builds.
# Source it; it expects to be run from the repository root.

TQ_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev xvfb xauth dbus at-spi2-core python3-pyatspi
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql
  postgresql mariadb-server odbc-mariadb sqlite3 libsqlite3-dev nlohmann-json3-dev
  libcurl4-openssl-dev python3-pyftpdlib poppler-utils
  dpkg-dev file lintian desktop-file-utils man-db librsvg2-bin
)

# Installs the packages that are not installed yet; a machine that has them all is untouched.
tq_install_deps() {
  local missing=()
  for p in "${TQ_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# tq_build DIR [cmake options...]: configure (once) and build.
tq_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
