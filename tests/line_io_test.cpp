#include "line_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guarded_lines.hpp"
#include "test_support.hpp"

namespace mirrorsort {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

Lines read_from_file(const std::string& input) {
  const File file(std::tmpfile(), &std::fclose);
  std::fwrite(input.data(), 1, input.size(), file.get());
  std::rewind(file.get());
  return testing::strings_of(read_lines(file.get()));
}

// A pipe has no size to read ahead of time, so storage must grow.
Lines read_from_pipe(const std::string& input) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::thread writer([&input, fd = ends[1]] {
    for (std::size_t done = 0; done < input.size();) {
      const auto put = write(fd, input.data() + done, input.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });
  const File file(fdopen(ends[0], "r"), &std::fclose);
  Lines lines = testing::strings_of(read_lines(file.get()));
  writer.join();
  return lines;
}

struct ReadCase {
  const char* name;
  std::string input;
  Lines lines;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadLines : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLines, SplitsAtEveryLineFeedFromFileAndPipe) {
  EXPECT_EQ(read_from_file(GetParam().input), GetParam().lines);
  EXPECT_EQ(read_from_pipe(GetParam().input), GetParam().lines);
}

const std::string long_line(3'000'000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Splitting, ReadLines,
    ::testing::Values(
        ReadCase{"no_input", "", {}}, ReadCase{"lone_line_feed", "\n", {""}},
        ReadCase{"two_line_feeds", "\n\n", {"", ""}}, ReadCase{"unterminated", "a", {"a"}},
        ReadCase{"unterminated_last", "a\nb", {"a", "b"}},
        ReadCase{"terminated_last", "a\nb\n", {"a", "b"}},
        ReadCase{"blanks_kept", " \t\n\n", {" \t", ""}},
        ReadCase{"nul_kept", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
        ReadCase{"carriage_returns_kept", "x\r\ny\r\nx\ry\n", {"x\r", "y\r", "x\ry"}},
        ReadCase{"ctrl_z_is_a_byte",
                 "a\n\x1a"
                 "b\n",
                 {"a",
                  "\x1a"
                  "b"}},
        ReadCase{"long_line_alone", long_line, {long_line}},
        ReadCase{"long_line_between_short", "a\n" + long_line + "\nb", {"a", long_line, "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadLines, ManyLinesAcrossBlocks) {
  std::string input;
  Lines expected;
  for (long i = 0; i < 300'000; ++i) {
    expected.push_back(std::to_string(i * 7919 % 100'003));
    input += expected.back() + '\n';
  }
  input += "tail";
  expected.push_back("tail");
  EXPECT_EQ(read_from_file(input), expected);
  EXPECT_EQ(read_from_pipe(input), expected);
}

// Lines from a byte to megabytes long put a block's end at every kind of
// place: inside a short line that moves on, inside a long one that grows its
// block, right after a line feed.
TEST(ReadLines, LinesOfEveryLengthAcrossBlocks) {
  std::mt19937 random(20261221);
  std::string input;
  Lines expected;
  while (input.size() < (std::size_t{24} << 20)) {
    const std::size_t length = random() % (std::size_t{1} << (random() % 23));
    expected.push_back(std::string(length, static_cast<char>('a' + random() % 26)));
    input += expected.back() + '\n';
  }
  EXPECT_TRUE(read_from_pipe(input) == expected);
  EXPECT_TRUE(read_from_file(input) == expected);
}

// Lines are found many bytes at a time: line feeds at every offset within
// such a stretch, runs of empty lines, and each kind of ending after a line
// longer than a stretch, in input large enough to be mapped as a file and
// read in several blocks from a pipe.
TEST(ReadLines, LineFeedsAtEveryOffset) {
  std::string body;
  for (int round = 0; round < 5; ++round) {
    for (std::size_t length = 0; length <= 200; ++length) {
      for (int copy = 0; copy < 3; ++copy) {
        body += std::string(length, static_cast<char>('a' + (length + copy) % 26)) + '\n';
      }
    }
  }
  body += std::string(100, '\n');
  for (const std::string& ending : {""s, "z"s, std::string(100, 'y'), std::string(100, 'y') + '\n',
                                    std::string(100, 'y') + "\nab"s, std::string(63, 'w') + '\n'}) {
    const std::string input = body + ending;
    Lines expected;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
      expected.push_back(input.substr(start, end - start));
    }
    if (start < input.size()) expected.push_back(input.substr(start));
    EXPECT_TRUE(read_from_file(input) == expected) << "ending of " << ending.size() << " bytes";
    EXPECT_TRUE(read_from_pipe(input) == expected) << "ending of " << ending.size() << " bytes";
  }
}

// A mapped file of long lines is indexed without counting every line feed
// first; a stretch of short lines among them, wherever it lies, still gets
// a line each.
TEST(ReadLines, ShortLinesAmongLongOnesInAFile) {
  const std::string long_lines_part = [] {
    std::string lines;
    for (int i = 0; i < 500; ++i)
      lines += std::string(4000, static_cast<char>('a' + i % 26)) + '\n';
    return lines;
  }();
  std::string short_lines_part;
  for (int i = 0; i < 100'000; ++i) short_lines_part += static_cast<char>('0' + i % 10) + "\n"s;
  for (const std::size_t at :
       {std::size_t{100'000}, std::size_t{1'000'000}, std::size_t{1'900'000}}) {
    const std::size_t cut = long_lines_part.find('\n', at) + 1;
    std::string input = long_lines_part.substr(0, cut) + short_lines_part +
                        long_lines_part.substr(cut) + long_lines_part + long_lines_part;
    Lines expected;
    for (std::size_t start = 0, end; (end = input.find('\n', start)) != std::string::npos;
         start = end + 1) {
      expected.push_back(input.substr(start, end - start));
    }
    EXPECT_TRUE(read_from_file(input) == expected) << "short lines at " << at;
  }
}

// A mapped file of short lines throughout has its index sized from samples:
// as many lines as bytes, and a last one without a line feed, still fit.
TEST(ReadLines, ShortLinesThroughoutAFile) {
  const std::size_t size = std::size_t{3} << 20;
  for (const std::string& line : {""s, "ab"s}) {
    std::string input;
    std::size_t ended = 0;
    for (; input.size() < size; ++ended) input += line + '\n';
    input += 'z';
    const Lines lines = read_from_file(input);
    ASSERT_EQ(lines.size(), ended + 1) << "lines of " << line;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), ended) << "lines of " << line;
    EXPECT_EQ(lines.back(), "z");
  }
}

TEST(ReadLines, DirectoryIsAReadError) {
  const File directory(std::fopen(".", "r"), &std::fclose);
  ASSERT_TRUE(directory);
  try {
    read_lines(directory.get());
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.stream, Stream::input);
    EXPECT_EQ(e.error, EISDIR);
  }
}

std::string written(const LineList& list) {
  const File file(std::tmpfile(), &std::fclose);
  write_lines(list, file.get());
  std::rewind(file.get());
  std::string bytes;
  char chunk[65536];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get())) bytes.append(chunk, got);
  return bytes;
}

std::string written(const Lines& lines) { return written(testing::make_list(lines)); }

TEST(WriteLines, EndsEveryLineWithOneLineFeed) {
  const std::string big(1 << 20, 'b');
  const std::string nearly(1'048'575, 'n');
  const struct {
    Lines lines;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{""}, "\n"},
      {{"", ""}, "\n\n"},
      {{"a", "b"}, "a\nb\n"},
      {{"a\0b"s, "\r"}, "a\0b\n\r\n"s},
      {{"x", big, "y"}, "x\n" + big + "\ny\n"},
      {{nearly, nearly, "z"}, nearly + '\n' + nearly + "\nz\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.lines), c.bytes) << c.lines.size() << " lines";
}

// Short lines are copied in wider loads where their page allows: lines of
// 1 to 17 bytes starting 1 to 17 bytes before a page ends, among bytes that
// must not be written.
TEST(WriteLines, ShortLinesNearAPageEnd) {
  constexpr std::size_t page = 4096;
  std::vector<char> bytes(17 * 17 * page + page, 'X');
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  std::size_t page_end = page - address % page;
  LineList list;
  std::string expected;
  for (std::size_t before_end = 1; before_end <= 17; ++before_end) {
    for (std::size_t size = 1; size <= 17; ++size, page_end += page) {
      char* start = bytes.data() + page_end - before_end;
      for (std::size_t i = 0; i < size; ++i) start[i] = static_cast<char>('a' + i);
      list.lines.push_back({start, size});
      expected += std::string(start, size) + '\n';
    }
  }
  EXPECT_TRUE(written(list) == expected);
}

// Short lines ending where an unreadable page begins: the wider copy must
// not reach past their page.
TEST(WriteLines, ShortLinesEndingAtAnUnreadablePage) {
  Lines texts;
  for (std::size_t size = 1; size <= 17; ++size) texts.push_back(std::string(size, 'a'));
  const testing::GuardedLines guarded(texts);
  LineList list;
  for (const std::string_view line : guarded.lines) list.lines.push_back(line);
  std::string expected;
  for (const std::string& text : texts) expected += text + '\n';
  EXPECT_TRUE(written(list) == expected);
}

TEST(WriteLines, FullDeviceIsAWriteError) {
  const File full(std::fopen("/dev/full", "w"), &std::fclose);
  ASSERT_TRUE(full);
  try {
    write_lines(testing::make_list({"one line"}), full.get());
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.stream, Stream::output);
    EXPECT_EQ(e.error, ENOSPC);
  }
}

// A failure that only shows when the output is closed (a quota, a network
// file system) is a write error; so is one the stream saw before.
TEST(CloseOutput, ReportsWhatOnlyClosingShows) {
  cookie_io_functions_t failing_close{};
  failing_close.close = [](void*) {
    errno = EIO;
    return -1;
  };
  std::FILE* out = fopencookie(nullptr, "w", failing_close);
  ASSERT_NE(out, nullptr);
  try {
    close_output(out);
    FAIL() << "no error";
  } catch (const StreamError& e) {
    EXPECT_EQ(e.stream, Stream::output);
    EXPECT_EQ(e.error, EIO);
  }
}

}  // namespace
}  // namespace mirrorsort
