// Standard input and output as the byte streams a program that speaks a binary protocol on
// them needs. Win32 switches both out of the C runtime's text mode, which would turn a 0x0A
// into 0x0D 0x0A on output and end input at a 0x1A; the POSIX stand-in ignores SIGPIPE, so
// that writing to a reader that has gone fails instead of ending the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform {

// Call once, before the first read or write of standard input or output.
void useBinaryStandardStreams();

// Reads what standard input has, at most `size` bytes, waiting until there is something:
// the number of bytes read, 0 at the end of input, -1 when it cannot be read.
std::ptrdiff_t readStandardInput(std::uint8_t* data, std::size_t size);

// Writes all the bytes to standard output; false when that fails (the reader has gone).
bool writeStandardOutput(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::platform
