#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// A window's form as a table: what forms/<Name>.ui holds, turned into C++ at
// build time by cmake/FormTable.py (the generated <room>/<Name>Table.h), for
// a front end that cannot read .ui files. The Qt windows keep reading the
// .ui files through uic; a test holds the Qt windows against these tables,
// so both front ends show one description. Plain C++, no toolkit.

enum class TControlKind {
    Panel,       // a frame without a border that holds other controls
    Label,       // a static text
    GroupBox,    // a frame with a caption
    Button,      // a push button
    Edit,        // a one-line edit
    Memo,        // a multi-line text
    ComboBox,    // a list of choices; Editable: its text can be typed
    ProgressBar, // from Minimum to Maximum
};

// What a control's table row says besides its place and texts.
namespace FormFlag {
constexpr unsigned AlignRight = 1u << 0;  // text to the right edge
constexpr unsigned AlignCenter = 1u << 1; // text centred across
constexpr unsigned WordWrap = 1u << 2;    // long texts break into lines
constexpr unsigned ReadOnly = 1u << 3;
constexpr unsigned Disabled = 1u << 4;
constexpr unsigned HandCursor = 1u << 5;  // the pointing hand over it
constexpr unsigned Editable = 1u << 6;    // a combo box with a text of its own
constexpr unsigned NoFrame = 1u << 7;     // no border of its own
// Placed by its parent's layout: X, Y, Width and Height are the parent's
// area less the layout's margins; below a group box's caption it starts
// under the caption, whose height the front end's font decides.
constexpr unsigned FillsParent = 1u << 8;
constexpr unsigned TextHidden = 1u << 9;  // a progress bar without its percentage
constexpr unsigned FaceColour = 1u << 10; // the window's face colour behind the text
constexpr unsigned VerticalScroll = 1u << 11; // a scroll bar when the text is longer
} // namespace FormFlag

// No colour of the form's own: the system's.
constexpr int SystemColour = -1;

struct TFormFont {
    // The form's family first, then those that may stand in for it, comma
    // separated ("MS Sans Serif" alone where the form names no others).
    const char* Families;
    int PixelHeight; // at 96 dpi (8 points are 11 pixels)
    bool Bold;
};

struct TFormControl {
    TControlKind Kind;
    const char* Name;   // the control's name in the form (StatusLabel)
    const char* Parent; // the control it lies on; "" for the window itself
    // In pixels in the window's client area, whatever it lies on.
    int X, Y, Width, Height;
    const char* Caption; // UTF-8; "" for none
    const char* Hint;    // the tool tip; "" for none
    TFormFont Font;
    int Colour;          // the text's, 0xRRGGBB, or SystemColour
    unsigned Flags;      // FormFlag
    const char* Items;   // a combo box's choices, each ended by a line feed
    int CurrentIndex;    // the choice shown at first; -1 for none
    int Minimum, Maximum; // a progress bar's range

    bool Has(unsigned flag) const { return (Flags & flag) != 0; }
};

struct TForm {
    const char* Name;    // the form's name (SndMail)
    const char* Caption; // the window's title, UTF-8
    int Width, Height;   // the client area, in pixels
    TFormFont Font;      // the window's, inherited where a control names none
    std::span<const TFormControl> Controls; // parents before their children
    // The controls Tab moves through, in order, each name ended by a line
    // feed; "" where the form leaves the order to the controls' own.
    const char* TabOrder;

    // The control of that name; nullptr when the form has none.
    constexpr const TFormControl* Find(std::string_view name) const
    {
        for (const TFormControl& control : Controls)
            if (name == control.Name)
                return &control;
        return nullptr;
    }
};
