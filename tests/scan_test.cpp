#include <gtest/gtest.h>
int xs;
