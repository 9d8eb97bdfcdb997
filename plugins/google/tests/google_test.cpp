#include <gtest/gtest.h>

#include "google_inspector.h"
