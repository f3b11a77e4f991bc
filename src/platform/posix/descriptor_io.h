// Reading and writing a file descriptor whole: a call that a signal interrupts is made
// again, and a short transfer goes on from where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform::posix {

// Reads until `size` bytes have come, the end of the file, or an error; returns how many
// came.
std::size_t readWhole(int fd, std::uint8_t* bytes, std::size_t size);

// Reads a large file as readWhole does, in up to `parts` parts at once, each on a thread of
// its own with pread: reading into fresh memory costs mostly its first touch, which each
// thread then pays for its part on a CPU of its own. Parts no thread could be made for are
// read on the calling thread. Returns how many bytes came from the start up to the first
// part that came short (the file shrank); 0 with errno set when a part failed.
std::size_t readWholeInParts(int fd, std::uint8_t* bytes, std::size_t size, unsigned parts);

// Writes all `size` bytes; false on an error (errno says which) or when nothing more can
// be written.
bool writeWhole(int fd, const std::uint8_t* bytes, std::size_t size);

}  // namespace velmora::platform::posix
