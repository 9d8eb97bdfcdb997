// The murb program, callable from tests.
#pragma once

namespace zorv {

// Runs murb with the given arguments and returns its exit status.
int RunHost(int argc, char** argv);

}  // namespace zorv
