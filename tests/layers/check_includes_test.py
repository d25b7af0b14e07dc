#!/usr/bin/env python3
"""The layer check itself: planted includes in a small made-up tree, and an
upward include planted into a copy of the real src/.

check_includes_test.py SRC LAYERS_TXT
"""
import contextlib
import io
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_includes  # noqa: E402

SRC = LAYERS = None

# Bottom first; folders one to three levels deep, with digits and underscores.
MADE_UP_LAYERS = """base
platform/os
transport/message mail_api
transport/smtp/sasl
mp3
"""


def run_check(src, layers):
    """(status, printed lines)"""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = check_includes.main(src, layers)
    return status, out.getvalue()


class MadeUpTree(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root)
        self.layers = self.root / "layers.txt"
        self.layers.write_text(MADE_UP_LAYERS)
        self.src = self.root / "src"
        for folder in MADE_UP_LAYERS.split():
            (self.src / folder).mkdir(parents=True)
            (self.src / folder / "Unit.h").write_text("#pragma once\n")

    def plant(self, file, include):
        path = self.src / file
        path.write_text(f"#include <string>\n#include <sys/stat.h>\n{include}\nint x;\n")

    def test_includes_are_judged_by_the_deepest_folder_that_holds_them(self):
        cases = [
            # file, include, passes
            ("base/A.cpp", '#include "base/Unit.h"', True),
            ("mp3/A.cpp", '#include "transport/smtp/sasl/Unit.h"', True),
            ("transport/smtp/sasl/A.cpp", '#include "transport/message/Unit.h"', True),
            ("transport/smtp/sasl/A.cpp", '#  include "mail_api/Unit.h"', True),
            ("mp3/A.cpp", '#include "Unit.h"', True),
            ("base/A.cpp", '#include "mp3/Unit.h"', False),
            ("base/A.cpp", "#include <mp3/Unit.h>", False),
            ("platform/os/A.cpp", '#include "transport/smtp/sasl/Unit.h"', False),
            ("transport/message/A.cpp", '#include "transport/smtp/sasl/Unit.h"', False),
            ("transport/message/A.cpp", '#include "mail_api/Unit.h"', False),  # beside
            ("mail_api/A.cpp", '#include "transport/message/Unit.h"', False),  # beside
            ("base/A.cpp", '#include "nowhere/Unit.h"', False),
            ("base/A.cpp", '#include "../mp3/Unit.h"', False),
        ]
        for file, include, passes in cases:
            with self.subTest(file=file, include=include):
                self.plant(file, include)
                status, printed = run_check(self.src, self.layers)
                (self.src / file).unlink()
                self.assertEqual(status, 0 if passes else 1, printed)
                if not passes:
                    self.assertIn(f"{file}:3:", printed)

    def test_a_folder_outside_the_layers_fails(self):
        (self.src / "stray").mkdir()
        (self.src / "stray" / "A.cpp").write_text('#include "base/Unit.h"\n')
        status, printed = run_check(self.src, self.layers)
        self.assertEqual(status, 1)
        self.assertIn("folder stray has no place in the layers", printed)


class CopyOfSrc(unittest.TestCase):
    def test_an_upward_include_planted_into_a_copy_fails_and_the_clean_copy_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp) / "src"
            shutil.copytree(SRC, copy)
            status, printed = run_check(copy, LAYERS)
            self.assertEqual(status, 0, printed)

            text = copy / "base" / "Text.cpp"
            text.write_text('#include "mp3/MP3Encode.h"\n' + text.read_text())
            status, printed = run_check(copy, LAYERS)
            self.assertEqual(status, 1)
            self.assertIn("Text.cpp:1: base/ includes from mp3/", printed)


if __name__ == "__main__":
    SRC, LAYERS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
