#!/usr/bin/env python3
"""cmake/FormTable.py refuses a form it cannot describe whole, rather than
leaving a control or a style out of the table: the Win32 window would then
lack what the Qt window shows.

Usage: form_table_test.py SOURCE_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

FORM = """<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>T</class>
 <widget class="QWidget" name="T">
  <property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>50</height></rect></property>
  <property name="font"><font><family>MS Sans Serif</family><pointsize>8</pointsize></font></property>
  <property name="styleSheet"><string>{style}</string></property>
  {body}
 </widget>
</ui>
"""
LABEL = '<widget class="QLabel" name="{name}"><property name="text"><string>x</string></property>{geometry}</widget>'
GEOMETRY = '<property name="geometry"><rect><x>1</x><y>2</y><width>3</width><height>4</height></rect></property>'

CASES = [
    ("a widget class the table has no kind for",
     '<widget class="QCheckBox" name="Box">' + GEOMETRY + "</widget>", "", "QCheckBox"),
    ("a layout of two widgets",
     '<widget class="QGroupBox" name="G">' + GEOMETRY + '<layout class="QVBoxLayout" name="L">'
     "<item>" + LABEL.format(name="A", geometry="") + "</item><item>" + LABEL.format(name="B", geometry="")
     + "</item></layout></widget>", "", "layouts of one widget"),
    ("a control without geometry", LABEL.format(name="A", geometry=""), "", "A: no geometry"),
    ("a selector the table does not know", LABEL.format(name="A", geometry=GEOMETRY),
     "QLabel:hover { color: #ff0000; }", "QLabel:hover"),
    ("a font size in points", LABEL.format(name="A", geometry=GEOMETRY), "QLabel { font-size: 8pt; }", "8pt"),
]


def main(source_dir):
    script = pathlib.Path(source_dir) / "cmake" / "FormTable.py"
    failures = []
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        good = work / "good.ui"
        good.write_text(FORM.format(style="QLabel { color: #0000ff; }", body=LABEL.format(name="A", geometry=GEOMETRY)))
        run = subprocess.run([sys.executable, "-B", str(script), str(good), str(work / "good.h"), "GoodTable"],
                             capture_output=True, text=True)
        if run.returncode != 0 or '"A", "", 1, 2, 3, 4, "x"' not in (work / "good.h").read_text():
            failures.append(f"a good form: status {run.returncode}, {run.stderr}")
        for name, body, style, says in CASES:
            form = work / "bad.ui"
            form.write_text(FORM.format(style=style, body=body))
            out = work / "bad.h"
            out.unlink(missing_ok=True)
            run = subprocess.run([sys.executable, "-B", str(script), str(form), str(out), "BadTable"],
                                 capture_output=True, text=True)
            if run.returncode != 1 or says not in run.stderr or out.exists():
                failures.append(f"{name}: status {run.returncode}, {run.stderr.strip()!r}, table written: {out.exists()}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
