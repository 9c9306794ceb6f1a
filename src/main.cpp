#include "driver.h"

#if defined(_WIN32)
// Windows passes the command line in UTF-16, which holds every name its file
// systems can; the program takes it as UTF-8.
int wmain(int argc, wchar_t** argv) { endProgram(runProgram(argc, platformUtf8Arguments(argc, argv))); }
#else
int main(int argc, char** argv) { endProgram(runProgram(argc, argv)); }
#endif
