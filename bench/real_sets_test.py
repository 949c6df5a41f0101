"""What can go wrong in bench/real_sets without showing in a timing: the walk's
order, what it enters, and the repeating and cutting of a set to its size."""
import os
import runpy
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The script has no .py name to import it by.
real_sets = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "real_sets")))


class Walk(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.top = self.scratch.name.encode()
        for directory in [b"a", b"a/b", b"skipped", b"z"]:
            os.mkdir(os.path.join(self.top, directory))
        for file in [b"a/b/f", b"a-b", b"skipped/g", b"z/h"]:
            open(os.path.join(self.top, file), "w").close()
        os.symlink(os.path.join(self.top, b"a"), os.path.join(self.top, b"link"))

    def tearDown(self):
        self.scratch.cleanup()

    def paths(self, order, skip=()):
        skip = [os.path.join(self.top, s) for s in skip]
        return [os.path.relpath(e.path, self.top) for e in real_sets.walk(self.top, order, skip)]

    def test_name_order_lists_each_directory_just_before_what_it_holds(self):
        # Not byte order: a-b sorts before a/b but is walked after all of a.
        self.assertEqual(self.paths(real_sets.name_order, skip=[b"skipped"]),
                         [b"a", b"a/b", b"a/b/f", b"a-b", b"link", b"z", b"z/h"])

    def test_hashed_order_keeps_subtrees_whole_and_repeats_itself(self):
        walked = self.paths(real_sets.hashed_order)
        self.assertEqual(sorted(walked), sorted(self.paths(real_sets.name_order)))
        for directory in [b"a", b"a/b", b"skipped", b"z"]:
            inside = [i for i, p in enumerate(walked) if p.startswith(directory + b"/")]
            start = walked.index(directory)
            self.assertEqual(inside, list(range(start + 1, start + 1 + len(inside))), directory)
        self.assertEqual(walked, self.paths(real_sets.hashed_order))


class Fitted(unittest.TestCase):
    def test_cases(self):
        cases = [
            # data, floor, ceiling, expected
            (b"ab\ncd\n", 0, None, b"ab\ncd\n"),
            (b"ab\ncd\n", 13, None, b"ab\ncd\n" * 3),
            (b"ab\ncd\n", 12, None, b"ab\ncd\n" * 2),
            (b"ab\ncd\n", 0, 5, b"ab\n"),
            (b"ab\ncd\n", 10, 10, b"ab\ncd\nab\n"),
            (b"", 100, 10, b""),
        ]
        for data, floor, ceiling, expected in cases:
            with self.subTest(data=data, floor=floor, ceiling=ceiling):
                self.assertEqual(real_sets.fitted(data, floor, ceiling), expected)


if __name__ == "__main__":
    unittest.main()
