#pragma once

// Input shapes: the lists the sort's tests and the end-to-end tests sort, and
// the arrangements the benchmark's generator writes its sets in, made one way
// for all of them. Every shape comes from fixed seeds.
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mirrorsort::shapes {

using Lines = std::vector<std::string>;

// Arrangements of given lines, the same for every caller.

// The lines cut into `runs` pieces of about one size, each sorted, every
// other one falling when `alternate`.
Lines in_runs(Lines lines, std::size_t runs, bool alternate = false);
// The lines sorted and cut into `pieces`, the `overlap` lines either side
// of each cut swapped across it and every piece sorted again: sorted files
// joined end to end whose ends overlap. `overlap` is at most half a piece.
Lines pieces_overlapping_at_ends(Lines lines, std::size_t pieces, std::size_t overlap);
// Every prefix of `whole` shorter than it, shortest first.
Lines prefixes(const std::string& whole);
// The comb a^i b for every i below `size`, shortest first.
Lines comb(std::size_t size);
// `copies` lines equal to `shared`, then as many as fit that each leave it
// `step` bytes deeper than the last, where `leave` changes its byte.
Lines deep_agreement(const std::string& shared, std::size_t copies, std::size_t step,
                     char (*leave)(char));

template <typename Random>
Lines shuffled(Lines lines, Random&& random) {
  std::shuffle(lines.begin(), lines.end(), random);
  return lines;
}

// Lines of the tests, each list made from its own fixed seed.

std::mt19937 random_source();
std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet);

// Words of 1 to 12 letters from a to h.
Lines words(std::size_t count);
// Lines of 2 to 30 bytes over a small alphabet.
Lines few_letters(std::size_t count, std::string_view alphabet);
// The same, each byte from the alphabet of its place, the places taking the
// alphabets in turn.
Lines letters_by_place(std::size_t count, const std::vector<std::string_view>& alphabets);
// 5000 words sorted, then `count` lines moved each to a random place.
Lines with_misplaced(std::size_t count);
// 150 equal lines of `size` random letters, then as many as fit that each
// leave them `step` bytes deeper than the last.
Lines deep_agreement(std::size_t size, std::size_t step);

// A listing of `files` paths as a walk of a directory tree gives them: each
// directory's entries in a shuffled order, each directory's files followed
// by its subdirectories' listings, so that neighbours share long prefixes.
Lines walk_listing(std::size_t files);

// `count` random words, each coming 1 to `most_copies` times, shuffled.
Lines words_in_copies(std::size_t count, std::size_t most_copies);

// Lines of lengths around the 7-byte chunk and its multiples, sharing
// prefixes, so that lines end before, at and after every chunk boundary.
Lines around_chunk_boundaries();
// NUL and 0xFF at every position of the first chunks, where the key's
// padding and its byte order could be confused with real bytes.
Lines extreme_bytes_everywhere();
Lines sorted_words();
Lines reversed_words();
// Sorted words with the first and the last swapped.
Lines nearly_sorted_words();
// Numbers rising, then falling.
Lines organ_pipe();
Lines two_values_alternating();
// 500 lines after a 3000-byte shared prefix, and half that prefix.
Lines long_shared_prefix();
// Two 3 MiB lines among 2000 words.
Lines one_huge_line_among_short();
// 100 000 empty lines.
Lines empty_lines();
// 5000 copies of a line longer than a few keys.
Lines equal_lines();
Lines prefixes_of_one_line();
// Falling runs over a small alphabet, so that equal lines lie inside them.
Lines falling_runs_with_equal_lines();
// Pairs in falling order, each pair above the last: runs of two.
Lines runs_of_two(std::size_t pairs);
// Blocks of equal lines, each block a run, the values out of order.
Lines runs_of_equal_lines();
// A long run, then many short ones over the same values: merging each
// short run into everything before it, as a naive stack of runs would,
// costs the whole input per run.
Lines long_run_then_short_ones();
// Each line leaves all the later ones one byte past a key, 14 bytes deeper
// than the line before (a key at the shared-prefix search, a key at the
// partition after it), in an order that leaves each round's leaver at or
// near the end of its range: every round reads the search's first window of
// every line, though only a key's worth of it proves shared.
Lines leaver_past_every_key(std::size_t n);
// Musser's sequence, built to defeat median-of-three pivots.
Lines median_of_three_killer(std::size_t n);
Lines sawtooth();
Lines sorted_numbers(std::size_t n);
Lines reversed_numbers(std::size_t n);
Lines alternating(std::size_t n);
// Distinct lines, sorted and cut into 8 pieces whose ends overlap by
// `overlap` lines either side of each cut: merging each piece with the
// next moves 14 times that many.
Lines eight_pieces_overlapping_by(std::size_t overlap);
// Runs of two lines, after a shared prefix, from two chains of numbers in
// turn, the one climbing twice as fast as the other, so that each run lies
// above the run four before it, but wholly above or below its neighbours.
Lines two_chains(std::size_t runs, const std::string& prefix);
// Bands of 128 lines after a shared prefix, each but the first led by 12
// lines that belong at random places among the bands before it, and each
// followed by a run of two about its last line: neighbours overlap in 16
// lines a band, under an eighth, but merges two at a time would carry the
// leading lines back through every level of the merge tree.
Lines bands_led_by_far_lines(std::size_t bands, const std::string& prefix);

// Families of lines that agree deep into them, each made at a line length
// and at twice it: a sort whose cost grows with the square of the length
// betrays itself in the second.

// Every prefix of `size` random letters, shuffled.
Lines every_prefix(std::size_t size);
// The comb below `size`, shuffled.
Lines shuffled_comb(std::size_t size);
// Many lines equal to one long line, and last one that leaves it just past
// the first key: the shared prefix is found only at the end of the range.
Lines late_leaver(std::size_t size);
// Pairs of lines sharing a long prefix of their own, the pairs told apart
// in their first bytes: ranges that finish by insertion or heap sort hold
// lines that agree far past the range's depth.
Lines long_pairs(std::size_t size);
// Two halves, each sharing its own long prefix, the prefixes agreeing up to
// a random point: the guard's comparisons start at the range's depth.
Lines two_long_stems(std::size_t size);
// Lines sharing a prefix that ends just past a window boundary of the
// shared-prefix search (7 + 16 + 32 + ...), so each window but the last
// agrees.
Lines shared_to_window_edges(std::size_t size);

}  // namespace mirrorsort::shapes
