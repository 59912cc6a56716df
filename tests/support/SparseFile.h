#pragma once
// A large file that takes no room: `bytes` written at `offset` of a new file
// whose bytes before it read as zeros and are not stored (a sparse file).

#include <cstdint>
#include <string>

// False when the file could not be made.
bool WriteSparseFile(const std::string& path, uint64_t offset, const std::string& bytes);
