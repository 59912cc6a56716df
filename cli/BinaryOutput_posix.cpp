#include "cli/BinaryOutput.h"

// POSIX streams never change the bytes written.
void SetBinaryOutput(std::FILE*) {}
