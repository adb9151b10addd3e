# Shared by the entry points: installing missing Debian packages and configuring builds.
# Source it; it expects to be run from the repository root.

# What building the programs and running the demo take: the compilers and build tools, Qt 6,
# unixODBC with the SQLite driver, the fonts the windows are measured in, and Xvfb for the
# pictures of the windows.
TQ_DEMO_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev libgl-dev xvfb xauth fonts-liberation2
  unixodbc unixodbc-dev libsqliteodbc sqlite3 libsqlite3-dev nlohmann-json3-dev
  libcurl4-openssl-dev
)
# What the tests, the benchmarks and the package's checks take besides: GoogleTest and Google
# Benchmark, clang for the fuzzers, the pinned source formatter, the accessibility bus, the database and FTP servers with
# their drivers, and the Debian package tools.
TQ_TEST_PACKAGES=(
  clang clang-format-14 libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  dbus at-spi2-core python3-pyatspi
  odbc-postgresql postgresql mariadb-server odbc-mariadb
  python3-pyftpdlib poppler-utils
  dpkg-dev file lintian desktop-file-utils man-db librsvg2-bin
)

# What building the Debian package takes besides the demo's: the build flags and the library
# dependencies (dpkg-buildflags, dpkg-shlibdeps), and the icons' renderer.
TQ_PACKAGE_PACKAGES=(dpkg-dev file librsvg2-bin)

# tq_install_deps [demo|package|all]: installs the packages of that set (default all) that are
# not installed yet; a machine that has them all is untouched.
tq_install_deps() {
  local packages=("${TQ_DEMO_PACKAGES[@]}")
  case "${1:-all}" in
    demo) ;;
    package) packages+=("${TQ_PACKAGE_PACKAGES[@]}") ;;
    *) packages+=("${TQ_TEST_PACKAGES[@]}") ;;
  esac
  local missing=()
  for p in "${packages[@]}"; do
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

# The source formatter, pinned: a newer clang-format formats some constructs differently.
TQ_CLANG_FORMAT=clang-format-14

# tq_check_format: every C++ source is formatted as .clang-format says; names the files that
# are not and fails.
tq_check_format() {
  local files
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
  else
    files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  fi
  # shellcheck disable=SC2086
  "$TQ_CLANG_FORMAT" --dry-run --Werror $files
}
