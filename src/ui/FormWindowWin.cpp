#include "ui/FormWindowWin.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "platform/os/WideText.h"
#include "ui/DisplayTextWin.h"

namespace {

const wchar_t* const ClassName = L"VlmailFormWindow";

constexpr int LabelMarginLeft = 2;   // kept free inside a label's parent, as on Linux
constexpr int SmallestPixelSize = 7; // below this digits no longer read
constexpr int ButtonTextRoom = 8;    // a push button's edges and the blank beside its text
constexpr int EditTextMargin = 2;    // an edit's blank on either side of its text
constexpr int ComboDropHeight = 200; // the opened list of a combo box

[[noreturn]] void Refused(const std::string& what)
{
    const DWORD code = GetLastError();
    throw Exception(what + ": " + SystemErrorText(code));
}

// The parts of a list, each ended (or separated) by sep.
std::vector<std::string> Parts(std::string_view list, char sep)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < list.size()) {
        std::size_t end = list.find(sep, from);
        if (end == std::string_view::npos)
            end = list.size();
        std::string part(list.substr(from, end - from));
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        if (!part.empty())
            parts.push_back(part);
        from = end + 1;
    }
    return parts;
}

COLORREF ColourRef(int rgb)
{
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool Installed(const std::wstring& family)
{
    static std::map<std::wstring, bool> known;
    if (const auto at = known.find(family); at != known.end())
        return at->second;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    family.copy(query.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &query, &FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    known[family] = found;
    return found;
}

// The width and height text takes in font.
SIZE Extent(HWND control, HFONT font, const std::wstring& text)
{
    SIZE size{0, 0};
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

int LineHeight(HWND control, HFONT font)
{
    TEXTMETRICW metrics{};
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return metrics.tmHeight;
}

HFONT FontIn(HWND control)
{
    return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
}

// The common controls (progress bars, tool tips) and the form windows'
// class, once per process.
void RegisterClassOnce(HINSTANCE instance, WNDPROC proc)
{
    static const bool registered = [instance, proc] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = ClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        Refused("The window class could not be registered");
}

} // namespace

TFormWindow::TFormWindow(const TForm& form, TFrame frame, HWND owner, THandler handler)
    : m_form(form)
    , m_handler(std::move(handler))
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClassOnce(instance, &TFormWindow::WindowProc);

    // Not WS_CLIPCHILDREN: a group box paints nothing inside its frame, its
    // parent does.
    DWORD style = WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    if (frame == TFrame::Main) {
        style |= WS_OVERLAPPED | WS_MINIMIZEBOX;
        exStyle |= WS_EX_APPWINDOW;
    } else {
        style |= WS_POPUP | WS_DLGFRAME;
        exStyle |= WS_EX_DLGMODALFRAME;
    }
    RECT outer{0, 0, form.Width, form.Height};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int x = area.left + std::max(0, static_cast<int>(area.right - area.left - width) / 2);
    const int y = area.top + std::max(0, static_cast<int>(area.bottom - area.top - height) / 2);

    // WM_NCCREATE sets m_window: the handler may already see messages of
    // the creation.
    if (!CreateWindowExW(exStyle, ClassName, WideText(form.Caption).c_str(), style, x, y, width, height, owner,
                         nullptr, instance, this))
        Refused("The window \"" + std::string(form.Caption) + "\" could not be made");
    MakeControls();
    SetTabOrder();
}

TFormWindow::~TFormWindow()
{
    // Nothing of the window reaches its owner any more, not even the
    // messages of its destruction.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

LRESULT CALLBACK TFormWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TFormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TFormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT TFormWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_handler) {
        if (const std::optional<LRESULT> result = m_handler(message, wParam, lParam))
            return *result;
    }
    switch (message) {
    case WM_CLOSE:
        return 0; // the owner hides or destroys the window
    case WM_CTLCOLORSTATIC: {
        // A read-only memo with the face colour, a label, a group box's
        // caption.
        return ColourText(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), COLOR_BTNFACE);
    }
    case WM_CTLCOLOREDIT:
        return ColourText(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), COLOR_WINDOW);
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlType != ODT_BUTTON)
            break;
        DrawButton(item);
        return TRUE;
    }
    case WM_SETCURSOR: {
        const TFormControl* row = RowOf(reinterpret_cast<HWND>(wParam));
        if (row != nullptr && row->Has(FormFlag::HandCursor) && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void TFormWindow::MakeControls()
{
    m_controls.assign(m_form.Controls.size(), nullptr);
    for (std::size_t i = 0; i < m_form.Controls.size(); ++i) {
        const TFormControl& row = m_form.Controls[i];
        if (row.Kind == TControlKind::Panel)
            continue;
        m_controls[i] = MakeControl(row, FirstControlId + static_cast<int>(i));
    }
}

HWND TFormWindow::MakeControl(const TFormControl& row, int id)
{
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    const wchar_t* windowClass = L"STATIC";
    int height = row.Height;
    switch (row.Kind) {
    case TControlKind::Panel:
        return nullptr;
    case TControlKind::Label:
        style |= SS_NOPREFIX;
        if (row.Has(FormFlag::AlignRight))
            style |= SS_RIGHT;
        else if (row.Has(FormFlag::AlignCenter))
            style |= SS_CENTER;
        else
            style |= row.Has(FormFlag::WordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP;
        break;
    case TControlKind::GroupBox:
        windowClass = L"BUTTON";
        style |= BS_GROUPBOX;
        break;
    case TControlKind::Button:
        windowClass = L"BUTTON";
        // The system's push button takes no text colour from its parent.
        style |= WS_TABSTOP | (row.Colour == SystemColour ? BS_PUSHBUTTON : BS_OWNERDRAW);
        break;
    case TControlKind::Edit:
        windowClass = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        if (row.Has(FormFlag::ReadOnly))
            style |= ES_READONLY;
        if (!row.Has(FormFlag::NoFrame))
            exStyle |= WS_EX_CLIENTEDGE;
        break;
    case TControlKind::Memo:
        windowClass = L"EDIT";
        style |= ES_MULTILINE | ES_AUTOVSCROLL;
        if (row.Has(FormFlag::ReadOnly))
            style |= ES_READONLY;
        else
            style |= WS_TABSTOP;
        if (row.Has(FormFlag::VerticalScroll))
            style |= WS_VSCROLL;
        if (!row.Has(FormFlag::NoFrame))
            exStyle |= WS_EX_CLIENTEDGE;
        break;
    case TControlKind::ComboBox:
        windowClass = L"COMBOBOX";
        style |= WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL
                 | (row.Has(FormFlag::Editable) ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
        height += ComboDropHeight;
        break;
    case TControlKind::ProgressBar:
        windowClass = PROGRESS_CLASSW;
        break;
    }
    if (row.Has(FormFlag::Disabled))
        style |= WS_DISABLED;

    HWND control = CreateWindowExW(exStyle, windowClass, ForDisplay(row.Caption).c_str(), style, row.X, row.Y,
                                   row.Width, height, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr)
        Refused("The control " + std::string(row.Name) + " could not be made");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(row.Font)), FALSE);

    switch (row.Kind) {
    case TControlKind::ComboBox:
        for (const std::string& item : Parts(row.Items, '\n'))
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(item).c_str()));
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(row.CurrentIndex), 0);
        FitComboBox(control, row);
        break;
    case TControlKind::ProgressBar:
        SendMessageW(control, PBM_SETRANGE32, static_cast<WPARAM>(row.Minimum), static_cast<LPARAM>(row.Maximum));
        break;
    case TControlKind::Memo:
        ShowScrollBarIfNeeded(control);
        break;
    case TControlKind::Label:
        if (row.Has(FormFlag::FillsParent))
            PlaceBelowCaption(control, row);
        else if (!row.Has(FormFlag::WordWrap))
            FitCaption(control, row);
        break;
    case TControlKind::Button:
        FitCaption(control, row);
        break;
    default:
        break;
    }
    if (*row.Hint != '\0')
        SetHint(control, row.Hint);
    return control;
}

void TFormWindow::PlaceBelowCaption(HWND control, const TFormControl& row)
{
    const TFormControl* parent = m_form.Find(row.Parent);
    if (parent == nullptr || parent->Kind != TControlKind::GroupBox)
        return;
    // Inside the box's frame (a line on either side and at the bottom),
    // from below its caption.
    const int top = parent->Y + LineHeight(control, FontOf(parent->Font));
    const int bottom = row.Y + row.Height - 1;
    MoveWindow(control, row.X + 1, top, row.Width - 2, std::max(0, bottom - top), FALSE);
}

void TFormWindow::FitCaption(HWND control, const TFormControl& row)
{
    const std::wstring caption = ForDisplay(row.Caption);
    if (caption.empty())
        return;
    const bool button = row.Kind == TControlKind::Button;
    RECT place = PlaceOf(control);
    const auto room = [&] {
        return static_cast<int>(place.right - place.left) - (button ? ButtonTextRoom : 0);
    };
    int needed = Extent(control, FontIn(control), caption).cx;
    if (needed <= room())
        return;
    if (!button) {
        // A label first grows to the left into the free margin before it.
        const TFormControl* parent = m_form.Find(row.Parent);
        const int margin = (parent != nullptr && parent->Kind != TControlKind::Panel ? parent->X : 0) + LabelMarginLeft;
        place.left = std::max<LONG>(margin, std::min<LONG>(place.left, place.right - needed));
        MoveWindow(control, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
    }
    for (int pixels = row.Font.PixelHeight - 1; needed > room() && pixels >= SmallestPixelSize; --pixels) {
        HFONT smaller = FontOf(row.Font, pixels);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(smaller), FALSE);
        needed = Extent(control, smaller, caption).cx;
    }
}

void TFormWindow::FitComboBox(HWND control, const TFormControl& row)
{
    // The box keeps the form's height: the system sizes its edit by the
    // font, so the items' height is set to make up the difference.
    const auto keepHeight = [&] {
        // The box is its items' height and a frame; what the items' height
        // reads back differs between systems (Wine's is two pixels more than
        // it was set to), so it is set from what the box then measures.
        LRESULT item = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        for (int round = 0; round < 3 && item > 0; ++round) {
            SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
            const RECT place = PlaceOf(control);
            const int off = static_cast<int>(place.bottom - place.top) - row.Height;
            if (off == 0)
                return;
            item -= off;
        }
    };
    keepHeight();

    // Every choice must read whole in the box's edit ("320", not ":20");
    // the box keeps its size, its text takes a smaller font.
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(control, &info) || info.hwndItem == nullptr)
        return;
    const std::vector<std::string> items = Parts(row.Items, '\n');
    const auto widest = [&](HFONT font) {
        int most = 0;
        for (const std::string& item : items)
            most = std::max<int>(most, Extent(control, font, WideText(item)).cx);
        return most;
    };
    const auto room = [&] {
        RECT edit{};
        GetClientRect(info.hwndItem, &edit);
        const LRESULT margins = SendMessageW(info.hwndItem, EM_GETMARGINS, 0, 0);
        return static_cast<int>(edit.right - edit.left) - LOWORD(margins) - HIWORD(margins);
    };
    HFONT font = FontIn(control);
    for (int pixels = row.Font.PixelHeight - 1; widest(font) > room() && pixels >= SmallestPixelSize; --pixels) {
        font = FontOf(row.Font, pixels);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        keepHeight();
        GetComboBoxInfo(control, &info);
    }
    // The opened list is as wide as its widest choice beside the scroll
    // bar, wider than the box if need be.
    const int list = widest(font) + GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE)
                     + 2 * EditTextMargin;
    SendMessageW(control, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max(list, row.Width)), 0);
}

void TFormWindow::SetTabOrder()
{
    // Tab goes through the controls in the form's order: the system takes
    // them in their order among their siblings.
    HWND after = HWND_TOP;
    for (const std::string& name : Parts(m_form.TabOrder, '\n')) {
        if (HWND control = Control(name)) {
            SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = control;
        }
    }
    // Group boxes lie below what they hold, so that they never paint over it.
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (m_form.Controls[i].Kind == TControlKind::GroupBox)
            SetWindowPos(m_controls[i], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

HWND TFormWindow::Control(std::string_view name) const
{
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        if (name == m_form.Controls[i].Name)
            return m_controls[i];
    return nullptr;
}

const TFormControl* TFormWindow::RowOf(HWND control) const
{
    if (control == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < m_controls.size(); ++i)
        if (m_controls[i] == control)
            return &m_form.Controls[i];
    return nullptr;
}

int TFormWindow::IdOf(std::string_view name) const
{
    for (std::size_t i = 0; i < m_form.Controls.size(); ++i)
        if (name == m_form.Controls[i].Name)
            return FirstControlId + static_cast<int>(i);
    return 0;
}

RECT TFormWindow::PlaceOf(HWND control) const
{
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

void TFormWindow::SetText(HWND control, const std::string& text)
{
    SetWindowTextW(control, ForDisplay(text).c_str());
    const TFormControl* row = RowOf(control);
    if (row != nullptr && row->Kind == TControlKind::Memo)
        ShowScrollBarIfNeeded(control);
}

std::string TFormWindow::TextOf(HWND control)
{
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return Utf8Text(text);
}

void TFormWindow::ShowScrollBarIfNeeded(HWND memo)
{
    const TFormControl* row = RowOf(memo);
    if (row == nullptr || !row->Has(FormFlag::VerticalScroll))
        return;
    // Counted without the bar, which takes room from the lines.
    ShowScrollBar(memo, SB_VERT, FALSE);
    RECT area{};
    GetClientRect(memo, &area);
    const int lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
    const int fit = std::max(1, static_cast<int>(area.bottom - area.top) / std::max(1, LineHeight(memo, FontIn(memo))));
    ShowScrollBar(memo, SB_VERT, lines > fit);
}

void TFormWindow::SetHint(HWND control, const std::string& text)
{
    if (m_tips == nullptr) {
        m_tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (m_tips == nullptr)
            return; // the hints are a help, not the window's work
    }
    std::wstring wide = WideText(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    const bool known = SendMessageW(m_tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
    tool.lpszText = wide.data();
    if (text.empty()) {
        if (known)
            SendMessageW(m_tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    } else {
        SendMessageW(m_tips, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

std::string TFormWindow::HintOf(HWND control) const
{
    if (m_tips == nullptr)
        return {};
    // Room for the longest tip the tool tips copy out.
    std::wstring text(INFOTIPSIZE + 1, L'\0');
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    if (SendMessageW(m_tips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == 0)
        return {};
    tool.lpszText = text.data();
    SendMessageW(m_tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    text.resize(std::char_traits<wchar_t>::length(text.c_str()));
    return Utf8Text(text);
}

LRESULT TFormWindow::ColourText(HDC dc, HWND control, int background)
{
    // A combo box's edit speaks for the combo box.
    const TFormControl* row = RowOf(control);
    if (row == nullptr)
        row = RowOf(GetParent(control));
    if (row == nullptr || row->Colour == SystemColour) {
        const UINT message = background == COLOR_WINDOW ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
        return DefWindowProcW(m_window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    }
    SetTextColor(dc, ColourRef(row->Colour));
    SetBkColor(dc, GetSysColor(background));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

void TFormWindow::DrawButton(const DRAWITEMSTRUCT& item)
{
    const TFormControl* row = RowOf(item.hwndItem);
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT area = item.rcItem;
    DrawFrameControl(item.hDC, &area, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));

    const std::wstring caption = WideText(TextOf(item.hwndItem));
    SetBkMode(item.hDC, TRANSPARENT);
    const HGDIOBJ old = SelectObject(item.hDC, FontIn(item.hwndItem));
    RECT text = area;
    if (pushed)
        OffsetRect(&text, 1, 1);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (disabled) {
        // Engraved, as the system draws a disabled caption.
        RECT light = text;
        OffsetRect(&light, 1, 1);
        SetTextColor(item.hDC, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(item.hDC, caption.c_str(), -1, &light, format);
        SetTextColor(item.hDC, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(item.hDC, row != nullptr && row->Colour != SystemColour ? ColourRef(row->Colour)
                                                                            : GetSysColor(COLOR_BTNTEXT));
    }
    DrawTextW(item.hDC, caption.c_str(), -1, &text, format);
    SelectObject(item.hDC, old);
    if ((item.itemState & ODS_FOCUS) != 0) {
        InflateRect(&area, -4, -4);
        DrawFocusRect(item.hDC, &area);
    }
}

HFONT TFormWindow::FontOf(const TFormFont& font, int pixelHeight)
{
    for (const TMadeFont& made : m_fonts)
        if (made.Families == font.Families && made.PixelHeight == pixelHeight && made.Bold == font.Bold)
            return made.Font.get();
    // The form's family, or the first that stands in for it here.
    std::wstring face;
    for (const std::string& family : Parts(font.Families, ',')) {
        const std::wstring wide = WideText(family);
        if (Installed(wide)) {
            face = wide;
            break;
        }
    }
    HFONT made = CreateFontW(-pixelHeight, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, face.c_str());
    if (made == nullptr)
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    m_fonts.push_back({font.Families, pixelHeight, font.Bold, TFont(made)});
    return made;
}
