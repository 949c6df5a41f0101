#include <gtest/gtest.h>

#include <string>

#include "run_program.hpp"

namespace mirrorsort::testing {
namespace {

using namespace std::string_literals;

struct EndToEndCase {
  const char* name;
  std::string input;
  std::string output;
  std::vector<std::string> args = {};
};

void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, WritesTheArrangedLinesFromPipeAndFile) {
  for (const Input kind : {Input::pipe, Input::file}) {
    const Outcome got = run_mirrorsort({.input = GetParam().input, .input_kind = kind, .args = GetParam().args});
    EXPECT_EQ(got.out, GetParam().output) << (kind == Input::pipe ? "pipe" : "file");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndToEnd,
    ::testing::Values(
        EndToEndCase{"fruits", "pear\napple\nfig\nkiwi\nplum\n", "apple\npear\nkiwi\nfig\nplum\n"},
        EndToEndCase{"empty", "", ""},
        EndToEndCase{"lone_line_feed", "\n", "\n"},
        EndToEndCase{"unterminated_line_gets_its_feed", "a", "a\n"},
        EndToEndCase{"two_lines_give_the_smaller_twice", "b\na\n", "a\na\n"},
        EndToEndCase{"four_lines", "d\nc\nb\na\n", "a\nc\nc\na\n"},
        EndToEndCase{"three_lines_stay_sorted", "c\na\nb", "a\nb\nc\n"},
        EndToEndCase{"carriage_returns_and_ctrl_z_are_bytes", "y\r\nx\r\n\x1a\n", "\x1a\nx\r\ny\r\n"},
        EndToEndCase{"nul_bytes_kept", "b\0\n\0a\na\n"s, "\0a\na\nb\0\n"s},
        EndToEndCase{"arguments_ignored", "pear\napple\nfig\nkiwi\nplum\n", "apple\npear\nkiwi\nfig\nplum\n",
                     {"-r", "--help", "no such file", "\xe9"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::string many_lines(std::size_t count) {
  std::string input;
  for (std::size_t i = 0; i < count; ++i) input += std::to_string(i * 2654435761u % 1000003) + '\n';
  return input;
}

struct FailureCase {
  const char* name;
  Invocation invocation;
  int status;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportStatusAndMessageWithNothingPartialOnOutput) {
  const Outcome got = run_mirrorsort(GetParam().invocation);
  EXPECT_EQ(got.status, GetParam().status);
  EXPECT_EQ(got.err, GetParam().err);
  if (GetParam().invocation.output_kind != Output::reader_leaves_early) {
    EXPECT_EQ(got.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Failures,
    ::testing::Values(
        FailureCase{"directory_on_input", {.input_kind = Input::directory}, 2, "mirrorsort: read error: Is a directory\n"},
        FailureCase{"closed_input", {.input_kind = Input::closed}, 2, "mirrorsort: read error: Bad file descriptor\n"},
        FailureCase{"full_disk", {.input = "b\na\n", .output_kind = Output::full_device}, 2,
                    "mirrorsort: write error: No space left on device\n"},
        // Less than one output block: only the final flush can see the error.
        FailureCase{"full_disk_on_final_flush", {.input = "x", .output_kind = Output::full_device}, 2,
                    "mirrorsort: write error: No space left on device\n"},
        FailureCase{"closed_output_is_quiet", {.input = "b\na\n", .output_kind = Output::closed}, 0, ""},
        FailureCase{"reader_leaving_is_quiet",
                    {.input = many_lines(2'000'000), .output_kind = Output::reader_leaves_early}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST(OutOfMemory, EndsWithStatusThreeAndNoOutput) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
  constexpr std::size_t cap = std::size_t{64} << 20;
  const struct {
    const char* name;
    Invocation invocation;
  } cases[] = {
      {"one_line_larger_than_the_cap", {.input = std::string(80 << 20, 'x'), .address_space_limit = cap}},
      {"file_larger_than_the_cap", {.input = std::string(80 << 20, 'x'), .input_kind = Input::file, .address_space_limit = cap}},
      {"line_index_outgrows_the_cap", {.input = std::string(20 << 20, '\n'), .address_space_limit = cap}},
  };
  for (const auto& c : cases) {
    const Outcome got = run_mirrorsort(c.invocation);
    EXPECT_EQ(got.status, 3) << c.name;
    EXPECT_EQ(got.err, "mirrorsort: out of memory\n") << c.name;
    EXPECT_EQ(got.out, "") << c.name;
  }
}

}  // namespace
}  // namespace mirrorsort::testing
