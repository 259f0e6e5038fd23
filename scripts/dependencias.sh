# Sourced by ./run, ./test and scripts/figuras.sh: installs from Debian's packages whatever the
# build, the tests and the benchmarks need and this machine lacks.

GRAVEX_PACOTES=(
  g++ make cmake ninja-build pkg-config ca-certificates
  qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev
  libcurl4-openssl-dev libssl-dev libcrypt-dev openssl libpugixml-dev libcpp-httplib-dev libboost-dev libcli11-dev nlohmann-json3-dev libserialport-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation xdotool xvfb xauth x11-utils imagemagick
  procps time wrk gsoap libgsoap-dev
  librsvg2-bin gzip man-db desktop-file-utils appstream bash-completion
  dpkg-dev lintian systemd help2man
  chromium chromium-driver python3-selenium
  clang libclang-rt-14-dev
  gettext locales qt6-translations-l10n
  libmosquitto-dev mosquitto mosquitto-clients prometheus
  libmodbus-dev ser2net mbpoll python3-pymodbus python3-serial-asyncio
  libsqlite3-dev poppler-utils
)

instala_dependencias() {
  local faltam=()
  for p in "${GRAVEX_PACOTES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return 0
  echo "Installing: ${faltam[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages (${faltam[*]}) and no sudo to install them." >&2; return 1; }
    sudo="sudo"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltam[@]}"
}

# Configures and builds a tree: constroi <build dir> [cmake options...]
constroi() {
  local dir=$1; shift
  # A developer's ccache, when there is one, shares objects between work
  # trees; CI has none and builds as before.
  local cache=()
  if command -v ccache >/dev/null; then
    cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$GRAVEX_RAIZ")} CCACHE_NOHASHDIR=1
  fi
  cmake -S "$GRAVEX_RAIZ" -B "$dir" -G Ninja "${cache[@]}" "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)"
}

# The fuzz targets (tests/fuzz), built with clang apart from the rest:
# constroi_fuzz <build dir> [cmake options...]
constroi_fuzz() {
  local dir=$1; shift
  CC=clang CXX=clang++ constroi "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVEX_FUZZ=ON "$@"
}
