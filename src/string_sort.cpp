// Sorting lines by their bytes: runs are merged, a few misplaced lines
// lifted out, and everything else sorted by an introspective multikey
// quicksort over cached keys, with an LCP merge sort for ranges whose lines
// agree deep into them.
//
// Runs. One pass finds the natural runs, rising and falling; falling ones
// are reversed in place (equal lines are identical, so their order cannot
// be seen). Runs of 64 lines or more on average, up to the 4096 looked
// for, that each lie at or above all the runs before their neighbour and
// that merging each with the next moves few lines of, as where sorted
// files joined end to end overlap only at their ends, are merged two at a
// time in powersort's order [6] with galloping [7]. Other runs, when few
// by their entropy, are merged too: two at a time where they are three or
// fewer or entries are 16 bytes, else all at once in a tournament whose
// losers keep what they share with their winners [10, 11]. Else, when the
// input is sorted but for a few lines, those are lifted out, sorted and
// merged back.
//
// Keys. Every line has an 8-byte key: the next 7 bytes of its suffix from
// the range's depth, big-endian, zero-padded, and in the low byte how many of
// them are real (7 meaning "7 or more"). Comparing two keys as integers is
// exactly the byte order over that chunk, a proper prefix first, so most
// comparisons touch neither the lines nor memcmp [4]. A range is partitioned
// three ways around a median key [1] with a split-end partition [2]; the
// equal part moves 7 bytes deeper, past whatever all its lines share, so a
// common prefix is read once, not at every comparison. Large ranges are
// split instead by a radix pass over the first key byte on which they differ
// [3]: linear, and no comparisons. A range already in key order, or in
// reverse, is seen in one pass.
//
// Bounds. The work is bounded in bytes, not only in comparisons: about
// D + n log2 n keys, where D is the sum over lines of the bytes each needs to
// be told apart from the others. The shared prefix of a range is measured in
// windows that double, so a line that leaves late wastes at most as much as
// the skip saves. A range that only sheds a few lines per round, as when
// lines agree deep into them in many different lengths, stops reloading keys
// 7 bytes at a time and is merge-sorted with the longest common prefix of
// neighbours kept beside each line [5], which compares every byte of D about
// once, in order along each line. Introsort's guard [8] bounds the worst
// case: each range gets a budget of about 2 log2 n partitioning rounds,
// which it keeps, not renews, as it goes deeper; past it the range is
// heap-sorted by key and its runs of equal keys merge-sorted by their
// common prefixes. A range whose keys are mostly one key is partitioned
// around that key (found by Boyer and Moore's majority vote [9]), leaving no
// sampled pivot to defeat. Short ranges finish by insertion sort. One
// driver recurses into every part of a split but the largest, on which it
// loops, so the stack stays within log2 n frames.
//
// [1] Jon L. Bentley and Robert Sedgewick, Fast Algorithms for Sorting and
//     Searching Strings, Proceedings of the 8th ACM-SIAM Symposium on
//     Discrete Algorithms (SODA), 1997.
// [2] Jon L. Bentley and M. Douglas McIlroy, Engineering a Sort Function,
//     Software: Practice and Experience 23(11), November 1993.
// [3] Peter M. McIlroy, Keith Bostic and M. Douglas McIlroy, Engineering
//     Radix Sort, Computing Systems 6(1), 1993.
// [4] Juha Kärkkäinen and Tommi Rantala, Engineering Radix Sort for
//     Strings, Proceedings of SPIRE 2008, LNCS 5280.
// [5] Waihong Ng and Katsuhiko Kakehi, Merging String Sequences by Longest
//     Common Prefixes, IPSJ Digital Courier 4, 2008.
// [6] J. Ian Munro and Sebastian Wild, Nearly-Optimal Mergesorts: Fast,
//     Practical Sorting Methods That Optimally Adapt to Existing Runs,
//     Proceedings of ESA 2018, LIPIcs 112.
// [7] Peter McIlroy, Optimistic Sorting and Information Theoretic
//     Complexity, Proceedings of the 4th ACM-SIAM Symposium on Discrete
//     Algorithms (SODA), 1993.
// [8] David R. Musser, Introspective Sorting and Selection Algorithms,
//     Software: Practice and Experience 27(8), August 1997.
// [9] Robert S. Boyer and J Strother Moore, MJRTY: A Fast Majority Vote
//     Algorithm, in Automated Reasoning: Essays in Honor of Woody Bledsoe,
//     Kluwer, 1991.
// [10] Donald E. Knuth, The Art of Computer Programming, Volume 3: Sorting
//     and Searching, 2nd edition, Addison-Wesley, 1998, section 5.4.1.
// [11] Timo Bingmann, Andreas Eberle and Peter Sanders, Engineering
//     Parallel String Sorting, Algorithmica 77(1), 2017 (the LCP-aware
//     tournament tree).
#include "string_sort.hpp"

#include "sort/driver.hpp"

namespace mirrorsort {

void sort_strings(std::span<std::string_view> lines, SortTuning tuning) {
  sort_entries(lines, nullptr, tuning);
}

void sort_spans(const char* base, std::span<LineSpan> lines, SortTuning tuning) {
  sort_entries(lines, base, tuning);
}

}  // namespace mirrorsort
