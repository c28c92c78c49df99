/*
 * Reads whole files into memory, writes byte blocks out, and provides bounds-checked helpers that
 * split a buffer into lines or append and read fixed-size values at a moving position. Unless
 * binary mode is asked for, readFile folds CR LF into LF, so getLine only has to split on LF. The
 * put and get helpers share one rule: position moves only when the whole value fits, and a false
 * return leaves the buffer and position unchanged. A missing or unopenable file gives a warning
 * and false; other failures are rethrown with a tag.
 */
#include "io/io.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <new>

#include "services/file.h"
#include "services/out_log.h"

// Multi-byte values go out as their in-memory bytes, which must be the
// little-endian order of the binary STL layout.
static_assert(std::endian::native == std::endian::little);

namespace fc_io {

namespace {

// Folds every CR LF pair into LF in place; returns the new length.
std::size_t foldLineEnds(char* data, std::size_t length) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Example: "a\r\nb" of length 4 becomes "a\nb" of length 3. A lone CR, or a CR as the last
    // byte, is kept. Writing in place works because out never passes i.
    if (data[i] == '\r' && i + 1 < length && data[i + 1] == '\n') continue;
    data[out++] = data[i];
  }
  return out;
}

template <std::size_t N> bool putBytes(const void* value, char* buffer, std::size_t& position, std::size_t capacity) {
  // Testing position > capacity first keeps capacity - position from wrapping around.
  if (position > capacity || capacity - position < N) return false;
  std::memcpy(buffer + position, value, N);
  position += N;
  return true;
}

}  // namespace

bool readFile(const std::string& path, int mode, std::vector<char>& buffer, std::uint64_t* fileSize,
              std::uint64_t* bytesRead) {
  try {
    buffer.clear();
    if (fileSize) *fileSize = 0;
    if (bytesRead) *bytesRead = 0;
    std::uint64_t size = 0;
    std::ifstream in;
    if (!fc_file::fileSize(path, size) || !fc_file::openIn(in, path, std::ios_base::in | std::ios_base::binary)) {
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " was not found or can't be opened");
      return false;
    }
    std::vector<char> data;
    try {
      // A size too large to allocate becomes a tagged internal failure instead of a warning.
      data.resize(size);
    } catch (const std::bad_alloc&) {
      fc_out_log::errorTag("fc_file.111165");
      fc_out_log::fail();
    }
    in.read(data.data(), static_cast<std::streamsize>(size));
    // gcount gives the bytes actually read, which may be fewer than the size reported earlier.
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (mode != READ_BINARY) got = foldLineEnds(data.data(), got);
    data.resize(got);
    buffer.swap(data);
    // fileSize is the size on disk, while bytesRead is the length after folding, so it can be
    // smaller.
    if (fileSize) *fileSize = size;
    if (bytesRead) *bytesRead = got;
    return true;
  } catch (...) {
    buffer.clear();
    fc_out_log::rethrowTagged("fc_io.112111");
  }
}

bool writeFile(const std::string& path, const char* bytes, std::size_t length) {
  try {
    std::ofstream out;
    if (!fc_file::openOut(1, out, path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc)) {
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " can't be found or opened for writing");
      return false;
    }
    out.write(bytes, static_cast<std::streamsize>(length));
    // Closing before the check makes a failed final flush count as a failed write.
    out.close();
    if (out.fail()) {
      fc_out_log::message(fc_out_log::MK_WARNING, "file " + path + " could not be written completely");
      return false;
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.113111");
  }
}

bool getLine(const char* buffer, std::size_t size, std::size_t start, std::size_t* next, std::string& line) {
  try {
    // A start at or past the end means there are no more lines; an empty line between two LFs
    // still returns true with an empty string.
    if (start >= size) return false;
    const void* found = std::memchr(buffer + start, '\n', size - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer) : size;
    line.assign(buffer + start, end - start);
    // Next skips the LF. A last line with no LF sets next to size, so the following call returns
    // false.
    if (next) *next = found ? end + 1 : size;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.1273115731");
  }
}

bool putString(const std::string& text, char* buffer, std::size_t& position, std::size_t capacity) {
  try {
    if (position > capacity || capacity - position < text.size()) return false;
    std::memcpy(buffer + position, text.data(), text.size());
    position += text.size();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.11135125");
  }
}

bool putFloat(const void* value4, char* buffer, std::size_t& position, std::size_t capacity) {
  try {
    return putBytes<4>(value4, buffer, position, capacity);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.11135121");
  }
}

bool putInt16(const void* value2, char* buffer, std::size_t& position, std::size_t capacity) {
  try {
    return putBytes<2>(value2, buffer, position, capacity);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.11135121");
  }
}

bool getUint32(void* value4, const char* buffer, std::size_t& position, std::size_t size) {
  try {
    if (position > size || size - position < 4) return false;
    // The four bytes are copied in memory order, which the static_assert fixes as little-endian.
    std::memcpy(value4, buffer + position, 4);
    position += 4;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io.11135123");
  }
}

}  // namespace fc_io
