#pragma once
// Whole files in memory: a file read into one buffer, a buffer written as one
// file, a buffer cut into lines, and small values put into or taken out of a
// bounded buffer at a running position (least significant byte first, as the
// binary STL layout wants them).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fc_io {

// Open modes of readFile.
enum ReadMode : int {
  READ_TEXT = 1,     // a carriage return before a line feed is dropped
  READ_BINARY = 32,  // the bytes as they are
};

// Reads the whole file into buffer (exactly the bytes read, no terminator).
// fileSize and bytesRead (when given) receive the size on disk and the bytes
// kept; in text mode the second is smaller when CR LF pairs were folded. A
// missing or unreadable file is reported and answers false, buffer empty.
bool readFile(const std::string& path, int mode, std::vector<char>& buffer,
              std::uint64_t* fileSize = nullptr, std::uint64_t* bytesRead = nullptr);

// Writes the bytes as the whole file (truncating it, making a missing folder).
// An open failure is reported; a write or close failure answers false too.
bool writeFile(const std::string& path, const char* bytes, std::size_t length);

// The line starting at start: up to the next '\n' (not included) or the end
// of the buffer. next (when given) is the position after it. False when start
// is at or past size. A carriage return before the line feed stays in line.
bool getLine(const char* buffer, std::size_t size, std::size_t start, std::size_t* next, std::string& line);

// Put and get at position, which advances by the bytes moved; false, with
// nothing moved, when they would pass capacity (or the filled size).
bool putString(const std::string& text, char* buffer, std::size_t& position, std::size_t capacity);
bool putFloat(const void* value4, char* buffer, std::size_t& position, std::size_t capacity);
bool putInt16(const void* value2, char* buffer, std::size_t& position, std::size_t capacity);
bool getUint32(void* value4, const char* buffer, std::size_t& position, std::size_t size);

}  // namespace fc_io
