#include <gtest/gtest.h>
int xd;
