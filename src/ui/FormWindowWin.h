#pragma once

#include "platform/os/WinApi.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ui/FormTable.h"

// A top-level Win32 window made from a form's table (ui/FormTable.h): its
// caption and client size, and a child window for every control of the
// form but the panels (which only hold others in Qt), where the table puts
// it, with its font, text colour, hint, cursor and flags. The Win32 twins of
// the Qt windows (mailer/SndMailWin, mp3/MP3FormWin) are each made of one.
//
// It looks as the Qt windows do: what the system's controls cannot take
// from their parent (the coloured text of a push button) the window draws
// itself; a caption that does not fit its control in the font installed
// takes a smaller size of that font, and a label first grows to its left
// into the free margin before it (TTMP3Form::FitCaptions on Linux); a
// memo's scroll bar shows only when its text is longer than the memo. A
// control the table places by its parent's layout (FillsParent) starts
// below its group box's caption.
//
// The control windows' ids are FirstControlId plus the row's index. Texts
// are UTF-8; CR, LF and CR LF all break a line. Windows only (the window
// classes' Win32 twins). UI thread only.
class TFormWindow {
public:
    static constexpr int FirstControlId = 100;

    enum class TFrame {
        Main,   // a program's window: caption, system menu, minimise box
        Dialog, // a dialog's frame, kept above its owner
    };
    // Sees the window's messages first; a result ends the message there,
    // nullopt hands it on to the form's own handling and then the system's.
    // WM_CLOSE is never handed on: the window is only hidden or destroyed
    // by its owner.
    using THandler = std::function<std::optional<LRESULT>(UINT message, WPARAM wParam, LPARAM lParam)>;

    // Makes the window (hidden, in the middle of the work area of the
    // owner's screen, or of the primary one) and its controls. Throws
    // Exception with the system's reason when Windows refuses.
    TFormWindow(const TForm& form, TFrame frame, HWND owner, THandler handler);
    // Destroys the window; the handler is not called any more.
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;

    HWND Handle() const { return m_window; }
    const TForm& Form() const { return m_form; }
    // The control's window; nullptr for a panel (or a name the form lacks).
    HWND Control(std::string_view name) const;
    // The table row of a control window; nullptr for any other window.
    const TFormControl* RowOf(HWND control) const;
    // A control's command id (WM_COMMAND); 0 for a name the form lacks.
    int IdOf(std::string_view name) const;

    // A control's text (a label's, a button's, an edit's). In a memo the
    // scroll bar then shows if the text needs it.
    void SetText(HWND control, const std::string& text);
    // A control's text as it shows it (line breaks as CR LF).
    static std::string TextOf(HWND control);
    // A control's hint (its tool tip); "" removes it.
    void SetHint(HWND control, const std::string& text);
    // The hint its tool tip shows; "" for none.
    std::string HintOf(HWND control) const;

    // A control's rectangle in the window's client area.
    RECT PlaceOf(HWND control) const;

private:
    struct TFontDelete {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDelete>;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void MakeControls();
    HWND MakeControl(const TFormControl& row, int id);
    void PlaceBelowCaption(HWND control, const TFormControl& row);
    void FitCaption(HWND control, const TFormControl& row);
    void FitComboBox(HWND control, const TFormControl& row);
    void SetTabOrder();
    void ShowScrollBarIfNeeded(HWND memo);
    LRESULT ColourText(HDC dc, HWND control, int background);
    void DrawButton(const DRAWITEMSTRUCT& item);
    // The font of a table row: the first family installed, at the size
    // given; kept for the window's life.
    HFONT FontOf(const TFormFont& font, int pixelHeight);
    HFONT FontOf(const TFormFont& font) { return FontOf(font, font.PixelHeight); }

    const TForm& m_form;
    THandler m_handler;
    HWND m_window = nullptr;
    HWND m_tips = nullptr; // the tool tips' window, owned by m_window
    std::vector<HWND> m_controls; // by row; nullptr for a panel
    struct TMadeFont {
        std::string Families;
        int PixelHeight;
        bool Bold;
        TFont Font;
    };
    std::vector<TMadeFont> m_fonts;
};
