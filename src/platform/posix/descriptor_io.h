// Reading and writing a file descriptor whole: a call that a signal interrupts is made
// again, and a short transfer goes on from where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform::posix {

// Reads until `size` bytes have come, the end of the file, or an error; returns how many
// came.
std::size_t readWhole(int fd, std::uint8_t* bytes, std::size_t size);

// Writes all `size` bytes; false on an error (errno says which) or when nothing more can
// be written.
bool writeWhole(int fd, const std::uint8_t* bytes, std::size_t size);

}  // namespace velmora::platform::posix
