#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "line_list.hpp"

namespace mirrorsort::testing {

// A list whose lines live in one block, as read_lines would make it.
LineList make_list(const std::vector<std::string>& lines);

std::vector<std::string> strings_of(const LineList& list);

// The whole filter in this process, through real standard-stream files.
std::string filter_in_process(std::string_view input);

// Obviously correct and slow: std::string, std::sort, the mirror by index.
std::string reference_filter(std::string_view input);

// Each line followed by a line feed.
std::string joined(const std::vector<std::string>& lines);

}  // namespace mirrorsort::testing
