#include "driver.h"

namespace {

// A run's buffers are large: they live in static storage, not on the stack.
Run run;

}  // namespace

#if defined(_WIN32)
// Windows passes the command line in UTF-16, which holds every name its file
// systems can; the program takes it as UTF-8.
int wmain(int argc, wchar_t** argv) {
    return static_cast<int>(runProgram(run, argc, platformUtf8Arguments(argc, argv)));
}
#else
int main(int argc, char** argv) { return static_cast<int>(runProgram(run, argc, argv)); }
#endif
