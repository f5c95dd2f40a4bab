# The sanitizers' run-time options for every instrumented program, the tests of the sanitizer
# build and the fuzz targets alike. Sourced: `. tools/sanitizer/environment.sh`.
#
# Every report ends the program that made it, so its test or fuzz run fails. Full stacks on
# every allocation, so that the suppressions can name where a leak comes from.
sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$sanitizer_root/tools/sanitizer/lsan.supp:print_suppressions=0
unset sanitizer_root
