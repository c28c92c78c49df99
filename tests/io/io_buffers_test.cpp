// Whole files in memory: reading, writing, lines, and bounded puts and gets.

#include <gtest/gtest.h>

#include "io/io.h"
#include "io_test_util.h"

namespace {

TEST(IoBuffersTest, ReadFileInBothModes) {
  ScopedLog log;
  const std::string file = log.folder() + "/f.txt";
  // The file holds 8 bytes. Text mode turns each CR LF into LF and keeps the lone CR, leaving
  // "a\nb\n\rc", 6 bytes.
  iotest::writeAll(file, "a\r\nb\r\n\rc");
  // The buffer starts as 'x' so the test shows that a read replaces its content.
  std::vector<char> buffer{'x'};
  std::uint64_t size = 0, read = 0;
  ASSERT_TRUE(fc_io::readFile(file, fc_io::READ_TEXT, buffer, &size, &read));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "a\nb\n\rc");
  // size is the file's 8 bytes. read is the 6 bytes that reach the buffer.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(read, 6u);
  ASSERT_TRUE(fc_io::readFile(file, fc_io::READ_BINARY, buffer, &size, &read));
  EXPECT_EQ(read, 8u);
  std::string line;
  std::size_t next = 0;
  // getLine breaks only at LF, so the first line of the binary buffer keeps its CR.
  ASSERT_TRUE(fc_io::getLine(buffer.data(), buffer.size(), 0, &next, line));
  EXPECT_EQ(line, "a\r");

  iotest::writeAll(file, "");
  ASSERT_TRUE(fc_io::readFile(file, fc_io::READ_TEXT, buffer, &size, &read));
  EXPECT_TRUE(buffer.empty());
  // A zero-length buffer yields no line.
  EXPECT_FALSE(fc_io::getLine(buffer.data(), 0, 0, nullptr, line));

  // A missing file gives false, resets size to 0 and logs a warning.
  EXPECT_FALSE(fc_io::readFile(log.folder() + "/none", fc_io::READ_TEXT, buffer, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(iotest::warnings(log).back(), "file " + log.folder() + "/none was not found or can't be opened");
}

TEST(IoBuffersTest, LinesOfABuffer) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {{"a\nb", {"a", "b"}}, {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}}, {"\n", {""}}};
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    std::string line;
    // at is both the start and the out position, so each call continues where the last one
    // stopped. A trailing LF adds no empty line, while "\n" alone is one empty line.
    for (std::size_t at = 0; fc_io::getLine(c.text.data(), c.text.size(), at, &at, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(IoBuffersTest, PutsAndGetsStopAtTheCapacity) {
  char buffer[10] = {};
  std::size_t at = 0;
  // 4 string bytes, 4 float bytes and 2 integer bytes fill the 10-byte buffer exactly.
  EXPECT_TRUE(fc_io::putString("abcd", buffer, at, 10));
  const float f = 1.5f;
  EXPECT_TRUE(fc_io::putFloat(&f, buffer, at, 10));
  const std::uint16_t s = 0x0102;
  EXPECT_TRUE(fc_io::putInt16(&s, buffer, at, 10));
  EXPECT_EQ(at, 10u);
  EXPECT_EQ(buffer[8], 0x02);  // least significant byte first
  // A put beyond the capacity fails and leaves at unchanged.
  EXPECT_FALSE(fc_io::putInt16(&s, buffer, at, 10));
  EXPECT_EQ(at, 10u);
  std::uint32_t value = 0;
  at = 4;
  // This reads bytes 4 to 7, inside the capacity of 8. The next call needs 4 bytes from position 8
  // but has only 2 before 10, so it fails and leaves at unchanged.
  EXPECT_TRUE(fc_io::getUint32(&value, buffer, at, 8));
  EXPECT_EQ(at, 8u);
  EXPECT_FALSE(fc_io::getUint32(&value, buffer, at, 10));
  EXPECT_EQ(at, 8u);
}

TEST(IoBuffersTest, WriteFileMakesTheFolderAndReportsFailures) {
  ScopedLog log;
  const std::string file = log.folder() + "/sub/b.bin";
  // The explicit length of 3 carries the NUL bytes. The missing "sub" folder is created.
  ASSERT_TRUE(fc_io::writeFile(file, "\0\1\2", 3));
  EXPECT_EQ(iotest::readAll(file), std::string("\0\1\2", 3));
  if (std::ofstream("/dev/full").good()) {
    const std::string big(1 << 16, 'x');
    // A 64 KiB write to /dev/full must report failure.
    EXPECT_FALSE(fc_io::writeFile("/dev/full", big.data(), big.size()));
  }
}

}  // namespace
