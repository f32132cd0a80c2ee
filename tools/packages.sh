# Debian packages of the build and of the tests; sourced by ./run and ./test.
RUN_PACKAGES=(
  cmake g++ pkg-config make
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libcurl4-openssl-dev
  nlohmann-json3-dev libidn2-dev libbrotli-dev ca-certificates
)
TEST_PACKAGES=(
  googletest libgtest-dev clang libclang-rt-14-dev clang-tidy-19
  xvfb openbox xdotool x11-utils gnome-keyring libsecret-tools dbus dbus-x11
  openssl python3 nodejs iproute2 util-linux strace
)

# Installs what is missing; apt-get update first, as a fresh machine's lists may be empty.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
