#include <gtest/gtest.h>
int xk;
