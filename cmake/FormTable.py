#!/usr/bin/env python3
"""Writes a window's form (a Qt Designer .ui file) as a C++ table of its
controls (src/ui/FormTable.h), for the front ends that do not read .ui files:

    FormTable.py FORM.ui OUT.h VARIABLE

OUT.h defines `inline constexpr TForm VARIABLE`. Each control gets its kind,
name, parent, place in the window's client area, caption, hint, font, text
colour and flags; a combo box its choices, a progress bar its range.

What it reads of the form: the widgets' geometry (a widget placed by a
layout fills its parent less the layout's margins), text, title, toolTip,
alignment, wordWrap, readOnly, enabled, cursor, editable, frameShape,
textVisible, the combo box's items and currentIndex, the progress bar's
minimum and maximum, the tab stops, font properties, palettes (WindowText, ButtonText and
Text, inherited down the widget tree) and the window's style sheet as far as
it names colours and fonts by type, object name and dynamic property. Any
other widget class, or a layout of more than one widget, is refused: the
table would not describe the window.
"""
import re
import sys
import xml.etree.ElementTree as ET

KINDS = {
    "QFrame": "Panel",
    "QLabel": "Label",
    "QGroupBox": "GroupBox",
    "QPushButton": "Button",
    "QLineEdit": "Edit",
    "QPlainTextEdit": "Memo",
    "QComboBox": "ComboBox",
    "QProgressBar": "ProgressBar",
}
# The palette role that colours each kind's text.
TEXT_ROLE = {
    "Panel": "WindowText",
    "Label": "WindowText",
    "GroupBox": "WindowText",
    "Button": "ButtonText",
    "Edit": "Text",
    "Memo": "Text",
    "ComboBox": "Text",
    "ProgressBar": "WindowText",
}
POINTS_TO_PIXELS = 96 / 72


class FormError(Exception):
    pass


def prop(widget, name):
    """The value element of widget's property name, or None."""
    for p in widget.findall("property"):
        if p.get("name") == name:
            return p[0] if len(p) else None
    return None


def text_of(widget, name):
    value = prop(widget, name)
    if value is None:
        return ""
    if value.tag not in ("string", "cstring"):
        raise FormError(f"{widget.get('name')}: {name} is not a text")
    return value.text or ""


def bool_of(widget, name, default):
    value = prop(widget, name)
    return default if value is None else value.text == "true"


def int_of(widget, name, default):
    value = prop(widget, name)
    return default if value is None else int(value.text)


def rect_of(widget):
    value = prop(widget, "geometry")
    if value is None:
        return None
    return tuple(int(value.find(k).text) for k in ("x", "y", "width", "height"))


# ------------------------------------------------------------- style sheet

class Rule:
    def __init__(self, selector, declarations, order):
        m = re.fullmatch(r'(\w+|\*)(?:#(\w+))?(?:\[(\w+)="([^"]*)"\])?', selector)
        if not m:
            raise FormError(f"style sheet: selector {selector!r} is not one the table knows")
        self.type, self.name, self.attr, self.value = m.groups()
        self.declarations = declarations
        # CSS specificity: names, then attributes, then types; then order.
        self.rank = (bool(self.name), bool(self.attr), order)

    def matches(self, widget):
        if self.type != "*" and widget.get("class") != self.type:
            return False
        if self.name and widget.get("name") != self.name:
            return False
        if self.attr:
            return dynamic_property(widget, self.attr) == self.value
        return True


def dynamic_property(widget, name):
    for p in widget.findall("property"):
        if p.get("name") == name and p.get("stdset") == "0" and len(p):
            return p[0].text
    return None


def parse_style_sheet(text):
    rules = []
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    for order, (selectors, body) in enumerate(re.findall(r"([^{}]+)\{([^}]*)\}", text)):
        declarations = {}
        for declaration in body.split(";"):
            if ":" in declaration:
                key, value = declaration.split(":", 1)
                declarations[key.strip()] = value.strip()
        for selector in selectors.split(","):
            selector = selector.strip()
            if "::" in selector:
                continue  # a part of a control (a group box's title): not in the table
            rules.append(Rule(selector, declarations, order))
    return rules


def style_of(widget, rules):
    """The declarations that apply to widget, later and more specific ones winning."""
    merged = {}
    for rule in sorted((r for r in rules if r.matches(widget)), key=lambda r: r.rank):
        merged.update(rule.declarations)
    return merged


def style_of_all(rules):
    merged = {}
    for rule in sorted((r for r in rules if r.type == "*"), key=lambda r: r.rank):
        merged.update(rule.declarations)
    return merged


def colour_of(text):
    text = text.strip()
    m = re.fullmatch(r"#([0-9a-fA-F]{6})", text)
    if not m:
        raise FormError(f"colour {text!r} is not #rrggbb")
    return int(m.group(1), 16)


def families_of(text):
    return [f.strip().strip('"') for f in text.split(",") if f.strip()]


# --------------------------------------------------------------- controls

class Font:
    def __init__(self, families, pixels, bold):
        self.families, self.pixels, self.bold = families, pixels, bold

    def with_property(self, widget):
        value = prop(widget, "font")
        if value is None:
            return self
        families, pixels, bold = list(self.families), self.pixels, self.bold
        if value.find("family") is not None:
            families = [value.find("family").text]
        if value.find("pointsize") is not None:
            pixels = round(int(value.find("pointsize").text) * POINTS_TO_PIXELS)
        if value.find("bold") is not None:
            bold = value.find("bold").text == "true"
        return Font(families, pixels, bold)

    def with_style(self, style):
        families, pixels, bold = list(self.families), self.pixels, self.bold
        if "font-family" in style:
            families = families_of(style["font-family"])
        if "font-size" in style:
            m = re.fullmatch(r"(\d+)px", style["font-size"])
            if not m:
                raise FormError(f"font-size {style['font-size']!r} is not in pixels")
            pixels = int(m.group(1))
        if "font-weight" in style:
            bold = style["font-weight"] == "bold"
        return Font(families, pixels, bold)


def palette_of(widget, inherited):
    palette = dict(inherited)
    value = prop(widget, "palette")
    if value is None:
        return palette
    active = value.find("active")
    for role in active.findall("colorrole") if active is not None else []:
        colour = role.find("brush/color")
        palette[role.get("role")] = (int(colour.find("red").text) << 16 | int(colour.find("green").text) << 8
                                     | int(colour.find("blue").text))
    return palette


def layout_child(layout):
    """The one widget a layout places, with the layout's margins."""
    items = layout.findall("item")
    widgets = [item.find("widget") for item in items]
    if len(items) != 1 or widgets[0] is None:
        raise FormError(f"layout {layout.get('name')}: the table knows layouts of one widget")
    margins = [int_of(layout, side + "Margin", 0) for side in ("left", "top", "right", "bottom")]
    return widgets[0], margins


def walk(widget, parent, origin, font, palette, rules, rows, placed=None):
    kind = KINDS.get(widget.get("class"))
    if kind is None:
        raise FormError(f"{widget.get('name')}: {widget.get('class')} has no kind in the table")
    style = style_of(widget, rules)
    font = font.with_property(widget).with_style(style)
    palette = palette_of(widget, palette)
    flags = []
    if placed is None:
        rect = rect_of(widget)
        if rect is None:
            raise FormError(f"{widget.get('name')}: no geometry")
        x, y, width, height = origin[0] + rect[0], origin[1] + rect[1], rect[2], rect[3]
    else:
        x, y, width, height = placed
        flags.append("FillsParent")

    alignment = prop(widget, "alignment")
    alignment = alignment.text if alignment is not None else ""
    if "AlignRight" in alignment:
        flags.append("AlignRight")
    if "AlignHCenter" in alignment or "AlignCenter" in alignment:
        flags.append("AlignCenter")
    if bool_of(widget, "wordWrap", False):
        flags.append("WordWrap")
    if bool_of(widget, "readOnly", False):
        flags.append("ReadOnly")
    if not bool_of(widget, "enabled", True):
        flags.append("Disabled")
    cursor = prop(widget, "cursor")
    if cursor is not None and cursor.text == "PointingHandCursor":
        flags.append("HandCursor")
    if bool_of(widget, "editable", False):
        flags.append("Editable")
    frame = prop(widget, "frameShape")
    if (frame is not None and frame.text.endswith("NoFrame")) or style.get("border") == "none":
        flags.append("NoFrame")
    if kind == "ProgressBar" and not bool_of(widget, "textVisible", True):
        flags.append("TextHidden")
    if style.get("background-color") == "palette(window)":
        flags.append("FaceColour")
    scroll = prop(widget, "verticalScrollBarPolicy")
    if scroll is not None and scroll.text.endswith("ScrollBarAsNeeded"):
        flags.append("VerticalScroll")

    colour = palette.get(TEXT_ROLE[kind])
    if "color" in style:
        colour = colour_of(style["color"])

    caption = text_of(widget, "title") if kind == "GroupBox" else text_of(widget, "text")
    items = [text_of(item, "text") for item in widget.findall("item")]
    rows.append({
        "kind": kind, "name": widget.get("name"), "parent": parent,
        "rect": (x, y, width, height), "caption": caption, "hint": text_of(widget, "toolTip"),
        "font": font, "colour": colour, "flags": flags,
        "items": "".join(item + "\n" for item in items),
        "current": int_of(widget, "currentIndex", 0 if items else -1),
        "range": (int_of(widget, "minimum", 0), int_of(widget, "maximum", 100 if kind == "ProgressBar" else 0)),
    })

    for child in widget.findall("widget"):
        walk(child, widget.get("name"), (x, y), font, palette, rules, rows)
    for layout in widget.findall("layout"):
        child, (left, top, right, bottom) = layout_child(layout)
        area = (x + left, y + top, width - left - right, height - top - bottom)
        walk(child, widget.get("name"), (x, y), font, palette, rules, rows, placed=area)


def read_form(path):
    root = ET.parse(path).getroot()
    window = root.find("widget")
    rect = rect_of(window)
    style = text_of(window, "styleSheet")
    rules = parse_style_sheet(style)
    # The window's font is its own, or the style sheet's for every widget
    # ("*"): a style sheet's fonts are what Qt draws styled controls in.
    font = Font([], 0, False).with_property(window).with_style(style_of_all(rules))
    if not font.families or not font.pixels:
        raise FormError(f"{path}: the window names no font")
    palette = palette_of(window, {})
    rows = []
    for child in window.findall("widget"):
        walk(child, "", (0, 0), font, palette, rules, rows)
    tab_order = [t.text for t in root.findall("tabstops/tabstop")]
    names = {row["name"] for row in rows}
    for name in tab_order:
        if name not in names:
            raise FormError(f"{path}: tab stop {name} is no control of the form")
    return {
        "tab_order": tab_order,
        "name": root.findtext("class"),
        "caption": text_of(window, "windowTitle"),
        "size": rect[2:],
        "font": font,
        "rows": rows,
    }


# ----------------------------------------------------------------- output

def literal(text):
    """A C++ string literal of text's UTF-8 bytes."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif 32 <= byte < 127:
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def font_literal(font):
    return f"{{{literal(','.join(font.families))}, {font.pixels}, {'true' if font.bold else 'false'}}}"


def write(form, source, variable):
    lines = [
        f"// Generated from {source} by cmake/FormTable.py; edit the form, not this file.",
        "#pragma once",
        "",
        '#include "ui/FormTable.h"',
        "",
        f"namespace {variable}Rows {{",
        "inline constexpr TFormControl Controls[] = {",
    ]
    for row in form["rows"]:
        flags = " | ".join("FormFlag::" + f for f in row["flags"]) or "0u"
        colour = "SystemColour" if row["colour"] is None else f"0x{row['colour']:06x}"
        x, y, width, height = row["rect"]
        lines.append(
            f"    {{TControlKind::{row['kind']}, {literal(row['name'])}, {literal(row['parent'])}, "
            f"{x}, {y}, {width}, {height}, {literal(row['caption'])}, {literal(row['hint'])}, "
            f"{font_literal(row['font'])}, {colour}, {flags}, {literal(row['items'])}, {row['current']}, "
            f"{row['range'][0]}, {row['range'][1]}}},")
    width, height = form["size"]
    lines += [
        "};",
        f"}} // namespace {variable}Rows",
        "",
        f"inline constexpr TForm {variable}{{{literal(form['name'])}, {literal(form['caption'])}, "
        f"{width}, {height}, {font_literal(form['font'])}, {variable}Rows::Controls, "
        f"{literal(''.join(name + chr(10) for name in form['tab_order']))}}};",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 64
    source, out, variable = argv[1:]
    try:
        form = read_form(source)
    except (FormError, ET.ParseError, AttributeError, ValueError) as e:
        print(f"{source}: {e}", file=sys.stderr)
        return 1
    text = write(form, "forms/" + source.replace("\\", "/").rsplit("/", 1)[-1], variable)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
