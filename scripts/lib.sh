# Shared by scripts/test and scripts/play.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
jobs=$(nproc 2>/dev/null || echo 2)

# Runs an i386 program, under the emulator CMake chose where this machine
# cannot run one itself (see CMakeLists.txt).
run_i386() {
  local emu
  emu=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build/default/CMakeCache.txt 2>/dev/null || true)
  if [[ -n "$emu" ]]; then
    "$emu" "$@"
  else
    "$@"
  fi
}
