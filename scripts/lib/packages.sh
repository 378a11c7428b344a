# Sourced by the project's scripts: makes sure Debian packages are installed.
# As root it installs what is missing; otherwise it prints the command to run and fails.

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        if [ -z "${NYM_APT_UPDATED:-}" ]; then
            apt-get update -qq
            export NYM_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing packages. Run:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# What building and testing the module needs on a fresh Debian machine.
NYM_BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev gnuplot-nox lv2-dev liblilv-dev pkg-config lilv-utils lv2file sordi binutils libmpfr-dev
    libx11-dev libcairo2-dev fonts-dejavu-core xvfb xauth)

# What the Windows build and its tests under wine need: mingw-w64's posix thread variant
# (the win32 one has no std::mutex), its objdump, the 64-bit wine, and for the editors'
# test an X server and the font the editor draws in.
NYM_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xauth
    fonts-dejavu-core)
