#include "driver.h"

int main(int argc, char** argv) { endProgram(runProgram(argc, argv)); }
