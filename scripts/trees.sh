# Sourced by the scripts from the checkout's top folder: the build trees and the stage clock.

jobs=$(nproc)
# Tests wait on the network and on time-outs about as much as they compute: one more at a time than processors.
# The sanitized tests compute several times more, and run one per processor.
test_jobs=$((jobs + 1))

# Configures a build tree (quiet, quick when it is configured already):
#   normal  build/       the program, the window, every test and benchmark (GCC)
#   asan    build-asan/  the engine and its tests under AddressSanitizer + UBSan, and the libFuzzer targets from
#                        the same objects (clang)
#   tsan    build-tsan/  the test programs of the collection run's threads under ThreadSanitizer (clang)
# Every tree compiles through ccache when it is installed (see CMakeLists.txt).
tree_dir() {
    case "$1" in
    normal) echo build ;;
    asan) echo build-asan ;;
    tsan) echo build-tsan ;;
    esac
}

configure_tree() {
    local sanitized=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
        -DTALLOWIN_GUI=OFF -DTALLOWIN_BENCH=OFF)
    case "$1" in
    normal) cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    asan) cmake -S . -B build-asan -G Ninja "${sanitized[@]}" -DTALLOWIN_SANITIZE=address,undefined -DTALLOWIN_FUZZ=ON ;;
    tsan) cmake -S . -B build-tsan -G Ninja "${sanitized[@]}" -DTALLOWIN_SANITIZE=thread -DTALLOWIN_TEST_SET=threads ;;
    *)
        echo "configure_tree: no tree $1" >&2
        return 1
        ;;
    esac >/dev/null
}

# stage NAME COMMAND...: runs one command (not a shell function: errexit does not reach inside those) and notes its
# time; stage_report prints every time noted (a script that keeps a stage clock runs it on exit).
stage_names=()
stage_times=()
stage() {
    local name=$1
    shift
    local started=$SECONDS
    local status=0
    echo "== $name"
    "$@" || status=$?
    stage_names+=("$name")
    stage_times+=($((SECONDS - started)))
    if [ "$status" -ne 0 ]; then
        stage_names[-1]="$name (FAILED)"
        return "$status"
    fi
}

stage_report() {
    [ ${#stage_names[@]} -gt 0 ] || return 0
    local total=0
    echo
    echo "Time of each stage:"
    for i in "${!stage_names[@]}"; do
        printf '  %-28s %4dm%02ds\n' "${stage_names[$i]}" $((stage_times[i] / 60)) $((stage_times[i] % 60))
        total=$((total + stage_times[i]))
    done
    printf '  %-28s %4dm%02ds\n' "all" $((total / 60)) $((total % 60))
}
