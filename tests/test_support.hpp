#pragma once

#include <cstddef>
#include <random>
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

// Input shapes shared by the sort's own tests and the end-to-end ones, all
// from fixed seeds.
using Lines = std::vector<std::string>;

std::mt19937 random_source();
std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet);
// Each line followed by a line feed.
std::string joined(const Lines& lines);

// Words of 1 to 12 letters from a to h.
Lines words(std::size_t count);
// Lines of 2 to 30 bytes over a small alphabet.
Lines few_letters(std::size_t count, std::string_view alphabet);
// The lines cut into `runs` pieces of about one size, each sorted, every
// other one falling when `alternate`.
Lines in_runs(Lines lines, std::size_t runs, bool alternate = false);
// The lines sorted and cut into `pieces`, the `overlap` lines either side
// of each cut swapped across it and every piece sorted again: sorted files
// joined end to end whose ends overlap. `overlap` is at most half a piece.
Lines pieces_overlapping_at_ends(Lines lines, std::size_t pieces, std::size_t overlap);
// 5000 words sorted, then `count` lines moved each to a random place.
Lines with_misplaced(std::size_t count);
// 150 equal lines of `size` random letters, then as many as fit that each
// leave them `step` bytes deeper than the last.
Lines deep_agreement(std::size_t size, std::size_t step);

}  // namespace mirrorsort::testing
