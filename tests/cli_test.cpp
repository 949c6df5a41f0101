#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform.hpp"
#include "run_program.hpp"
#include "shapes.hpp"
#include "test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace mirrorsort::testing {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using shapes::deep_agreement;
using shapes::few_letters;
using shapes::in_runs;
using shapes::Lines;
using shapes::pieces_overlapping_at_ends;
using shapes::walk_listing;
using shapes::with_misplaced;
using shapes::words;

// What the same run gives on each platform: Windows's standard streams are
// text streams, so CR LF arrives as LF, 0x1A ends the input and every LF
// leaves as CR LF.
struct Expected {
  std::string posix;
  std::string windows;
  const std::string& here() const { return testing_windows_build() ? windows : posix; }
};

// Large outputs are compared without gtest's line diff, whose table grows
// with the product of the two sizes.
::testing::AssertionResult same_output(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << expected.size() << ", first difference at byte "
         << (differ.first - got.begin());
}

struct EndToEndCase {
  const char* name;
  std::string input;
  Expected output;
  std::vector<std::string> args = {};
};

void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, WritesTheArrangedLinesFromPipeAndFile) {
  for (const Input kind : {Input::pipe, Input::file}) {
    const Outcome got =
        run_mirrorsort({.input = GetParam().input, .input_kind = kind, .args = GetParam().args});
    EXPECT_EQ(got.out, GetParam().output.here()) << (kind == Input::pipe ? "pipe" : "file");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
}

// The same case after one long line that makes the file large enough to be
// mapped, or read in more than one block through a pipe.
TEST_P(EndToEnd, SameCaseFromAMappedFileAndThroughAPipe) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows reads every input through its runtime";
  const std::string input = std::string(min_mapped_size, 'm') + '\n' + GetParam().input;
  for (const Input kind : {Input::pipe, Input::file}) {
    const Outcome got = run_mirrorsort({.input = input, .input_kind = kind});
    EXPECT_TRUE(same_output(got.out, reference_filter(input)))
        << (kind == Input::pipe ? "pipe" : "file");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
}

const std::string fruits = "pear\napple\nfig\nkiwi\nplum\n";
const Expected arranged_fruits = {"apple\npear\nkiwi\nfig\nplum\n",
                                  "apple\r\npear\r\nkiwi\r\nfig\r\nplum\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Lines, EndToEnd,
    ::testing::Values(
        EndToEndCase{"fruits", fruits, arranged_fruits}, EndToEndCase{"empty", "", {"", ""}},
        EndToEndCase{"lone_line_feed", "\n", {"\n", "\r\n"}},
        EndToEndCase{"unterminated_line_gets_its_feed", "a", {"a\n", "a\r\n"}},
        EndToEndCase{"two_lines_give_the_smaller_twice", "b\na\n", {"a\na\n", "a\r\na\r\n"}},
        EndToEndCase{"four_lines", "d\nc\nb\na\n", {"a\nc\nc\na\n", "a\r\nc\r\nc\r\na\r\n"}},
        EndToEndCase{"three_lines_stay_sorted", "c\na\nb", {"a\nb\nc\n", "a\r\nb\r\nc\r\n"}},
        // Five runs that all overlap, merged at once: a 32-bit build's
        // tournament must still move each run's key whole.
        EndToEndCase{"five_falling_pairs_merged_at_once",
                     "f\na\ng\nb\nh\nc\ni\nd\nj\ne\n",
                     {"a\ni\nc\ng\ne\ne\ng\nc\ni\na\n",
                      "a\r\ni\r\nc\r\ng\r\ne\r\ne\r\ng\r\nc\r\ni\r\na\r\n"}},
        EndToEndCase{"crlf_ends_a_line_only_on_windows", "x\r\nx\n", {"x\nx\n", "x\r\nx\r\n"}},
        EndToEndCase{"bare_carriage_return_stays", "x\ry\n", {"x\ry\n", "x\ry\r\n"}},
        EndToEndCase{"ctrl_z_ends_input_only_on_windows",
                     "a\n\x1a"
                     "b\n",
                     {"\x1a"
                      "b\n\x1a"
                      "b\n",
                      "a\r\n"}},
        EndToEndCase{
            "nul_bytes_kept", "b\0\n\0a\na\n"s, {"\0a\na\nb\0\n"s, "\0a\r\na\r\nb\0\r\n"s}},
        EndToEndCase{"arguments_ignored",
                     fruits,
                     arranged_fruits,
                     {"-r", "--help", "no such file", "\xe9"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string many_lines(std::size_t count) {
  std::string input;
  for (std::size_t i = 0; i < count; ++i) input += std::to_string(i * 2654435761u % 1000003) + '\n';
  return input;
}

// However the input arrives, the output is the same.
TEST(EndToEnd, InputThatArrivesInPiecesOrAcrossAStop) {
  const std::string input = many_lines(300);
  const std::string expected = run_mirrorsort({.input = input}).out;
  ASSERT_FALSE(expected.empty());
  const struct {
    const char* name;
    Invocation invocation;
  } cases[] = {
      {"one_byte_a_read", {.input = input.substr(0, 400), .feed_chunk = 1, .feed_pause = 1ms}},
      {"slowly_over_seconds", {.input = input, .feed_chunk = 128, .feed_pause = 150ms}},
      {"stopped_and_continued",
       {.input = input, .feed_chunk = 256, .feed_pause = 10ms, .stop_while_reading = true}},
  };
  for (const auto& c : cases) {
    const std::string& want =
        c.invocation.input == input ? expected : run_mirrorsort({.input = c.invocation.input}).out;
    const Outcome got = run_mirrorsort(c.invocation);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(got.out, want) << c.name;
  }
}

Lines with_prefix(const std::string& prefix, Lines lines) {
  for (auto& line : lines) line = prefix + line;
  return lines;
}

// Each road through the sort on the built program, the Windows one under
// Wine included: there entries and masks are 32 bits wide.
TEST(EndToEnd, EveryRoadOfTheSortMatchesTheReference) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"two_interleaved_runs", joined(in_runs(words(20000), 2))},
      // Sorted pieces of 12000, 300 and 7700 lines, the last merged from
      // the back.
      {"three_runs_of_uneven_sizes", joined(in_runs(words(12000), 1)) +
                                         joined(in_runs(few_letters(300, "abc"), 1)) +
                                         joined(in_runs(words(7700), 1))},
      {"sixty_four_runs", joined(in_runs(words(20000), 64))},
      {"sorted_pieces_overlapping_at_ends",
       joined(pieces_overlapping_at_ends(words(20000), 64, 5))},
      {"eight_runs_agreeing_past_their_keys",
       joined(in_runs(with_prefix("/srv/data/shared/", words(4000)), 8))},
      {"sorted_but_a_few", joined(with_misplaced(12))},
      {"random_words", joined(words(20000))},
      {"digits", joined(few_letters(30000, "0123456789"))},
      {"lines_agreeing_deep_into_them", joined(deep_agreement(2000, 7))},
      {"few_distinct_lines", joined(few_letters(20000, "a"))},
      // Sorted in blocks, from a file as spans and, in the Windows build,
      // from a pipe as views too.
      {"a_walks_listing", joined(walk_listing(70000))},
  };
  for (const auto& c : cases) {
    std::string expected = reference_filter(c.input);
    if (testing_windows_build()) {
      std::string crlf;
      for (const char byte : expected) crlf += byte == '\n' ? "\r\n" : std::string(1, byte);
      expected = crlf;
    }
    for (const Input kind : {Input::pipe, Input::file}) {
      const Outcome got = run_mirrorsort({.input = c.input, .input_kind = kind});
      EXPECT_TRUE(same_output(got.out, expected)) << c.name;
      EXPECT_EQ(got.status, 0) << c.name;
    }
  }
}

std::string numbered_lines_of_size(std::size_t size) {
  std::string input;
  for (std::size_t i = 0; input.size() < size; ++i) {
    input += std::to_string(i * 2654435761u % 1000003) + '\n';
  }
  input.resize(size);
  return input;
}

// Wherever the program starts in a file, it reads the rest, mapped or not,
// and leaves the position at the end, as `{ mirrorsort >out; cat >rest; }
// <file` expects: `rest` is empty.
TEST(InputFile, ReadsFromItsPositionAndLeavesItAtTheEnd) {
  const std::string input = numbered_lines_of_size(min_mapped_size + 100'000);
  const auto size = static_cast<off_t>(input.size());
  const off_t page = sysconf(_SC_PAGESIZE);
  const struct {
    const char* name;
    off_t offset;
  } cases[] = {
      {"start", 0},
      {"inside_the_first_page", 1000},
      {"page_boundary", 3 * page},
      {"last_offset_mapped", size - static_cast<off_t>(min_mapped_size)},
      {"last_offset_read", size - static_cast<off_t>(min_mapped_size) + 1},
      {"a_few_bytes_before_the_end", size - 5},
      {"at_the_end", size},
  };
  for (const auto& c : cases) {
    const Outcome got =
        run_mirrorsort({.input = input, .input_kind = Input::file, .input_offset = c.offset});
    const std::string rest = input.substr(static_cast<std::size_t>(c.offset));
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    if (!testing_windows_build()) {
      EXPECT_TRUE(same_output(got.out, reference_filter(rest))) << c.name;
    }
    EXPECT_EQ(got.input_offset_after, size) << c.name;
  }
}

// Mapped at the threshold and above, read below it; an unterminated last
// line that ends exactly where the file's last page ends must not be read
// past.
TEST(InputFile, AroundTheMappingThreshold) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows reads every input through its runtime";
  for (const std::size_t size : {min_mapped_size - 1, min_mapped_size, min_mapped_size + 1}) {
    std::string input = numbered_lines_of_size(size);
    input.back() = 'x';
    const Outcome got = run_mirrorsort({.input = input, .input_kind = Input::file});
    EXPECT_EQ(got.status, 0) << size;
    EXPECT_EQ(got.err, "") << size;
    EXPECT_TRUE(same_output(got.out, reference_filter(input))) << size;
  }
}

// A mapped file that shrinks under the program must not kill it with
// SIGBUS: it is a read error like any other, before anything is written.
TEST(SlowShrinkingInput, IsAReadErrorWithNothingWritten) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows reads every input through its runtime";
  const std::string input = numbered_lines_of_size(std::size_t{64} << 20);
  for (const off_t size : {off_t{0}, static_cast<off_t>(input.size() / 2)}) {
    const Outcome got =
        run_mirrorsort({.input = input, .input_kind = Input::file, .shrink_input_to = size});
    EXPECT_EQ(got.status, 2) << size;
    EXPECT_EQ(got.err, "mirrorsort: read error: input file shrank while being read\n") << size;
    EXPECT_EQ(got.out, "") << size;
  }
}

// Line feeds only in 16 windows of 64 KiB spread evenly, as a count of lines
// sampled there would find them, and one long line between each two: an
// estimate from such samples would take every byte for a line.
std::string feeds_where_samples_would_fall(std::size_t size) {
  constexpr std::size_t windows = 16, window = std::size_t{64} << 10;
  std::string input(size, 'x');
  const std::size_t stride = (size - window) / (windows - 1);
  for (std::size_t w = 0; w < windows; ++w) input.replace(w * stride, window, window, '\n');
  return input;
}

struct ChangingInputCase {
  const char* name;
  std::string input;
  Invocation invocation;
  int status;
  std::string err;
  // What the output, or the input file when the output went onto it, must
  // hold; unchecked when the run fails.
  std::string expected = {};
};

// The program reads all of its input before it writes: a mapped file must
// give what reading it gives, or the run must say that the file changed.
TEST(MappedInput, GivesWhatReadingGivesOrReportsTheChange) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows reads every input through its runtime";
  const std::string shrank = "mirrorsort: read error: input file shrank while being read\n";
  const std::string changed = "mirrorsort: read error: input file changed while being read\n";
  // An odd count of lines ending in a feed: the arranged output is exactly
  // as long as the input, so that written over it, it leaves none behind.
  const std::string input = numbered_lines_of_size(std::size_t{3} << 20) + "odd\n";
  ASSERT_EQ(reference_filter(input).size(), input.size());
  const auto size = static_cast<off_t>(input.size());
  const off_t last_page_start =
      (size - 1) / static_cast<off_t>(page_bytes) * static_cast<off_t>(page_bytes);
  std::string long_lines;
  for (char c = 'e'; c > 'a'; --c) long_lines += std::string(std::size_t{3} << 19, c) + '\n';
  const ChangingInputCase cases[] = {
      {"output_onto_its_own_input",
       input,
       {.output_kind = Output::onto_input},
       0,
       "",
       reference_filter(input)},
      {"output_appended_to_its_own_input",
       input,
       {.output_kind = Output::appended_to_input},
       0,
       "",
       input + reference_filter(input)},
      {"shrinks_by_a_few_bytes_while_writing",
       input,
       {.shrink_input_while_writing = size - 3},
       2,
       shrank,
       ""},
      {"shrinks_by_less_than_a_page_while_writing",
       input,
       {.shrink_input_while_writing = size - 3000},
       2,
       shrank},
      {"shrinks_under_a_long_line_being_written",
       long_lines,
       {.shrink_input_while_writing = off_t{1} << 20},
       2,
       shrank},
      {"sigbus_from_outside_is_not_a_shrink",
       input,
       {.signal_once_mapped = SIGBUS},
       128 + SIGBUS,
       ""},
      // Reading never zeros the lost bytes: only a mapping shows them, and
      // the file's size at the end no longer does.
      // A shrink undone, or bytes rewritten in place, leave the size as it
      // was: the file's time tells.
      {"shrinks_within_the_last_page_and_grows_back",
       input,
       {.shrink_input_to = last_page_start + 1, .restore_input_while_writing = true},
       2,
       changed},
      {"rewritten_in_place_while_writing",
       input,
       {.restore_input_while_writing = true},
       2,
       changed},
      // Appended bytes lie past those mapped, and are not read.
      {"appended_to_while_writing",
       input,
       {.appended_while_writing = "appended\n"},
       0,
       "",
       reference_filter(input)},
      // Ignored, a SIGBUS from outside does nothing, as without a handler;
      // a shrink after it is still a shrink.
      {"sigbus_ignored_then_sent_then_a_shrink",
       input,
       {.shrink_input_while_writing = 0, .signal_once_mapped = SIGBUS, .ignored_signal = SIGBUS},
       2,
       shrank},
      {"sigbus_ignored_then_a_shrink",
       input,
       {.shrink_input_while_writing = 0, .ignored_signal = SIGBUS},
       2,
       shrank},
      // The kernel kills a process whose fault's signal is blocked.
      {"sigbus_blocked_then_a_shrink",
       input,
       {.shrink_input_while_writing = 0, .blocked_signal = SIGBUS},
       2,
       shrank},
      // The descriptor kept to see the file's size must not become a closed
      // standard output, which would then write onto the input.
      {"closed_output_with_the_input_open_for_writing",
       input,
       {.input_kind = Input::read_write_file, .output_kind = Output::closed},
       2,
       "mirrorsort: write error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
#ifdef UNDER_ADDRESS_SANITIZER
    // The action before the program's own is the sanitizer's report.
    if (c.invocation.signal_once_mapped == SIGBUS) continue;
#endif
    Invocation how = c.invocation;
    how.input = c.input;
    if (how.input_kind == Input::pipe) how.input_kind = Input::file;
    const Outcome got = run_mirrorsort(how);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    if (c.status != 0) continue;
    const bool onto_input = how.output_kind != Output::pipe;
    EXPECT_TRUE(same_output(onto_input ? got.input_file_after : got.out, c.expected)) << c.name;
  }
}

// The room the line index takes is what its lines need, however they lie:
// a run whose true need fits under a cap on the address space succeeds.
TEST(MappedInput, LinesLaidOutAgainstAnEstimateFitUnderACap) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows reads every input through its runtime";
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
  const std::string input = feeds_where_samples_would_fall(std::size_t{48} << 20);
  const Outcome got = run_mirrorsort(
      {.input = input, .input_kind = Input::file, .address_space_limit = std::size_t{160} << 20});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(same_output(got.out, reference_filter(input)));
}

// A descriptor set O_NONBLOCK by whoever shares it reports EAGAIN: the
// program waits for it and loses nothing.
TEST(SlowNonBlockingStreams, LoseNothing) {
  if (testing_windows_build()) GTEST_SKIP() << "the Windows runtime has no non-blocking pipes";
  const std::string input = many_lines(1'000'000);
  const std::string expected = reference_filter(input);
  const struct {
    const char* name;
    Invocation invocation;
  } cases[] = {
      {"input",
       {.input = input,
        .input_kind = Input::nonblocking_pipe,
        .feed_chunk = 1 << 20,
        .feed_pause = 20ms}},
      {"output", {.input = input, .output_kind = Output::nonblocking_pipe}},
  };
  for (const auto& c : cases) {
    const Outcome got = run_mirrorsort(c.invocation);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_TRUE(same_output(got.out, expected)) << c.name;
  }
}

struct FailureCase {
  const char* name;
  Invocation invocation;
  int status;
  Expected err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportStatusAndMessageWithNothingPartialOnOutput) {
  if (testing_windows_build() && GetParam().invocation.file_size_limit != 0) {
    GTEST_SKIP() << "the wineserver this run starts dies of the limit itself";
  }
  const Outcome got = run_mirrorsort(GetParam().invocation);
  EXPECT_EQ(got.status, GetParam().status);
  EXPECT_EQ(got.err, GetParam().err.here());
  const Output output = GetParam().invocation.output_kind;
  if (output != Output::reader_leaves_early && output != Output::reader_resets) {
    EXPECT_EQ(got.out, "");
  }
}

// The Windows runtime has its own reasons, and ends its lines in CR LF.
const Expected disk_full = {"mirrorsort: write error: No space left on device\n",
                            "mirrorsort: write error: No space left on device\r\n"};
const std::string unreadable_on_windows = "mirrorsort: read error: Invalid argument\r\n";
const Expected bad_output = {"mirrorsort: write error: Bad file descriptor\n",
                             "mirrorsort: write error: Bad file descriptor\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    ::testing::Values(
        FailureCase{"directory_on_input",
                    {.input_kind = Input::directory},
                    2,
                    {"mirrorsort: read error: Is a directory\n", unreadable_on_windows}},
        FailureCase{"closed_input",
                    {.input_kind = Input::closed},
                    2,
                    {"mirrorsort: read error: Bad file descriptor\n", unreadable_on_windows}},
        FailureCase{
            "full_disk", {.input = "b\na\n", .output_kind = Output::full_device}, 2, disk_full},
        // Less than one output block: only the final flush can see the error.
        FailureCase{"full_disk_on_final_flush",
                    {.input = "x", .output_kind = Output::full_device},
                    2,
                    disk_full},
        FailureCase{
            "closed_output", {.input = "b\na\n", .output_kind = Output::closed}, 2, bad_output},
        FailureCase{"read_only_output",
                    {.input = "b\na\n", .output_kind = Output::read_only_file},
                    2,
                    bad_output},
        // Nothing to write loses nothing, even where there is no output.
        FailureCase{"closed_output_and_no_input", {.output_kind = Output::closed}, 0, {"", ""}},
        FailureCase{
            "past_the_file_size_limit",
            {.input = many_lines(1000), .output_kind = Output::file, .file_size_limit = 1000},
            2,
            {"mirrorsort: write error: File too large\n",
             "mirrorsort: write error: File too large\r\n"}},
        FailureCase{"reader_leaving_is_quiet",
                    {.input = many_lines(2'000'000), .output_kind = Output::reader_leaves_early},
                    0,
                    {"", ""}},
        FailureCase{"reader_resetting_is_quiet",
                    {.input = many_lines(2'000'000), .output_kind = Output::reader_resets},
                    0,
                    {"", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MemoryCase {
  const char* name;
  Invocation invocation;
};

// Natively a cap on the address space runs memory out at each stage; the
// 32-bit Windows build runs out of its 4 GiB address space by itself.
std::vector<MemoryCase> memory_cases() {
  if (testing_windows_build()) {
    return {
        {"file_larger_than_the_address_space", {.input_kind = Input::huge_sparse_file}},
        {"line_index_larger_than_the_address_space", {.input = std::string(500'000'000, '\n')}}};
  }
  constexpr std::size_t cap = std::size_t{64} << 20;
  return {
      {"one_line_larger_than_the_cap",
       {.input = std::string(80 << 20, 'x'), .address_space_limit = cap}},
      {"file_larger_than_the_cap",
       {.input_kind = Input::huge_sparse_file, .address_space_limit = cap}},
      {"line_index_outgrows_the_cap",
       {.input = std::string(20 << 20, '\n'), .address_space_limit = cap}},
  };
}

TEST(OutOfMemory, EndsWithStatusThreeAndNoOutput) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
  const Expected message = {"mirrorsort: out of memory\n", "mirrorsort: out of memory\r\n"};
  for (const auto& c : memory_cases()) {
    const Outcome got = run_mirrorsort(c.invocation);
    EXPECT_EQ(got.status, 3) << c.name;
    EXPECT_EQ(got.err, message.here()) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
  }
}

// Every cap from too small to read the input to enough for the whole run:
// each run either succeeds whole or fails cleanly, wherever memory ran out
// (reading, sorting, arranging or the output buffer).
TEST(OutOfMemory, EveryCapSucceedsWholeOrFailsCleanly) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
  if (testing_windows_build()) GTEST_SKIP() << "Wine needs more address space than the caps allow";
  const std::string input = many_lines(1'000'000);
  const std::string expected = run_mirrorsort({.input = input}).out;
  int failures = 0, successes = 0;
  // From a file, a cap that refuses one block of the file's size leaves
  // reading to grow blocks as from a pipe.
  for (const Input kind : {Input::pipe, Input::file}) {
    for (std::size_t cap = std::size_t{8} << 20; cap <= std::size_t{160} << 20;
         cap += std::size_t{3} << 20) {
      const Outcome got =
          run_mirrorsort({.input = input, .input_kind = kind, .address_space_limit = cap});
      const std::string where = std::to_string(cap >> 20) + " MiB, " +
                                (kind == Input::pipe ? "from a pipe" : "from a file");
      if (got.status == 0) {
        ++successes;
        EXPECT_TRUE(same_output(got.out, expected)) << where;
        EXPECT_EQ(got.err, "") << where;
      } else {
        ++failures;
        EXPECT_EQ(got.status, 3) << where;
        EXPECT_EQ(got.err, "mirrorsort: out of memory\n") << where;
        EXPECT_EQ(got.out, "") << where;
      }
    }
  }
  EXPECT_GT(failures, 0) << "no cap was small enough";
  EXPECT_GT(successes, 0) << "no cap was large enough";
}

enum class Limit { address_space, data };

Invocation capped(const std::string& input, Input kind, Limit limit, std::size_t cap) {
  Invocation how{.input = input, .input_kind = kind};
  (limit == Limit::address_space ? how.address_space_limit : how.data_limit) = cap;
  return how;
}

struct CapSweep {
  const char* name;
  Limit limit;
  Input input_kind;
};

void PrintTo(const CapSweep& c, std::ostream* os) { *os << c.name; }

class SlowOutOfMemory : public ::testing::TestWithParam<CapSweep> {};

// The narrow band just above what the dynamic loader itself needs: memory
// may run out before the program has made room for anything, even for an
// exception. Every cap in 4 KiB steps, from where the loader fails (status
// 127, no fault of the program's) up to where the whole run succeeds, for
// the address space and the data segment, from a pipe and a mapped file.
TEST_P(SlowOutOfMemory, EveryCapAboveTheLoadersNeedSucceedsWholeOrFailsCleanly) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
  if (testing_windows_build()) GTEST_SKIP() << "Wine needs more address space than the caps allow";
  // Few lines, so that a run succeeds soon after the loader does.
  std::string input;
  for (int i = 0; input.size() <= min_mapped_size; ++i) {
    input += std::string(1000, static_cast<char>('a' + i * 7 % 26)) + std::to_string(i) + '\n';
  }
  const std::string expected = reference_filter(input);
  constexpr std::size_t step = 4096, coarse = 16 * step;
  const Limit limit = GetParam().limit;
  const Input kind = GetParam().input_kind;
  const std::string what = GetParam().name;
  // The loader fails (status 127), or even faults further below: sweep
  // from the last coarse cap at which it failed.
  std::size_t loader_failed = 0;
  for (std::size_t cap = coarse;; cap += coarse) {
    const int status = run_mirrorsort(capped(input, kind, limit, cap)).status;
    if (status == 127) loader_failed = cap;
    if (status != 127 && status < 128) break;
  }
  ASSERT_GT(loader_failed, 0u) << what << ": the loader never failed";
  int failures = 0;
  for (std::size_t cap = loader_failed;; cap += step) {
    const Outcome got = run_mirrorsort(capped(input, kind, limit, cap));
    const std::string where = std::to_string(cap / 1024) + " KiB of " + what;
    if (got.status == 127 && failures == 0) continue;
    if (got.status == 0) {
      EXPECT_TRUE(same_output(got.out, expected)) << where;
      EXPECT_EQ(got.err, "") << where;
      break;
    }
    ++failures;
    ASSERT_EQ(got.status, 3) << where << ": " << got.err;
    EXPECT_EQ(got.err, "mirrorsort: out of memory\n") << where;
    EXPECT_EQ(got.out, "") << where;
  }
  EXPECT_GT(failures, 0) << what << ": no cap between the loader's need and success";
}

INSTANTIATE_TEST_SUITE_P(
    Caps, SlowOutOfMemory,
    ::testing::Values(CapSweep{"address_space_pipe", Limit::address_space, Input::pipe},
                      CapSweep{"address_space_mapped_file", Limit::address_space, Input::file},
                      CapSweep{"data_pipe", Limit::data, Input::pipe},
                      CapSweep{"data_mapped_file", Limit::data, Input::file}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirrorsort::testing
