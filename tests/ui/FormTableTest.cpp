// The forms' tables (what the Win32 windows are made from) against the Qt
// windows (made from the same .ui files by uic): every control of a table is
// in its Qt window, of its kind, on its parent, where the table puts it,
// with its caption, hint, colour, font and flags, and the Qt window has no
// control the table leaves out. A form the generator read wrongly, or a
// change to a form that only one front end follows, fails here.

#include "ui/FormTable.h"

#include "mailer/SndMail.h"
#include "mailer/SndMailTable.h"
#include "mp3/MP3Form.h"
#include "mp3/MP3FormTable.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/MailerHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <set>
#include <string>

namespace {

const char* QtClassOf(TControlKind kind)
{
    switch (kind) {
    case TControlKind::Panel: return "QFrame";
    case TControlKind::Label: return "QLabel";
    case TControlKind::GroupBox: return "QGroupBox";
    case TControlKind::Button: return "QPushButton";
    case TControlKind::Edit: return "QLineEdit";
    case TControlKind::Memo: return "QPlainTextEdit";
    case TControlKind::ComboBox: return "QComboBox";
    case TControlKind::ProgressBar: return "QProgressBar";
    }
    return "";
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QRect TableRect(const TFormControl& c)
{
    return QRect(c.X, c.Y, c.Width, c.Height);
}

std::string CaptionOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return Utf8(label->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return Utf8(box->title());
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return Utf8(button->text());
    return "";
}

QPalette::ColorRole TextRole(TControlKind kind)
{
    switch (kind) {
    case TControlKind::Button: return QPalette::ButtonText;
    case TControlKind::Edit:
    case TControlKind::Memo:
    case TControlKind::ComboBox: return QPalette::Text;
    default: return QPalette::WindowText;
    }
}

std::string FamiliesOf(const QFont& font)
{
    return Utf8(font.families().join(','));
}

// The font's size at 96 dpi, as the table counts it.
int PixelsOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(std::lround(font.pointSizeF() * 96 / 72));
}

void ExpectWindowMatches(QWidget& window, const TForm& form)
{
    EXPECT_EQ(Utf8(window.windowTitle()), form.Caption);
    EXPECT_EQ(window.size(), QSize(form.Width, form.Height));
    EXPECT_EQ(FamiliesOf(window.font()), form.Font.Families);

    std::set<QWidget*> described;
    for (const TFormControl& c : form.Controls) {
        SCOPED_TRACE(c.Name);
        auto* widget = window.findChild<QWidget*>(QString::fromUtf8(c.Name));
        ASSERT_NE(widget, nullptr);
        described.insert(widget);
        EXPECT_TRUE(widget->inherits(QtClassOf(c.Kind))) << widget->metaObject()->className();
        QWidget* parent = widget->parentWidget();
        EXPECT_EQ(parent == &window ? std::string() : parent->objectName().toStdString(), c.Parent);

        const QRect shown(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const QRect table = TableRect(c);
        if (c.Has(FormFlag::FillsParent)) {
            // Below its group box's caption, across its width less the frame.
            EXPECT_TRUE(table.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                               << shown.height();
            EXPECT_GE(shown.width(), table.width() - 2);
            EXPECT_EQ(shown.bottom(), table.bottom() - 1) << "the frame's line";
        } else if (c.Kind == TControlKind::Label) {
            // A caption wider than its label in the font installed takes
            // room to its left (TTMP3Form::FitCaptions).
            EXPECT_LE(shown.left(), table.left());
            EXPECT_EQ(QRect(table.left(), shown.top(), shown.right() - table.left() + 1, shown.height()), table);
        } else {
            EXPECT_EQ(shown, table);
        }

        EXPECT_EQ(CaptionOf(widget), c.Caption);
        EXPECT_EQ(Utf8(widget->toolTip()), c.Hint);
        if (c.Colour != SystemColour) {
            EXPECT_EQ(widget->palette().color(QPalette::Active, TextRole(c.Kind)).rgb() & 0xffffff,
                      static_cast<QRgb>(c.Colour));
        }
        const QFont font = widget->font();
        EXPECT_EQ(FamiliesOf(font), c.Font.Families);
        EXPECT_EQ(font.bold(), c.Font.Bold);
        EXPECT_LE(PixelsOf(font), c.Font.PixelHeight) << "shrunk to fit at most";
        EXPECT_EQ(!widget->isEnabled(), c.Has(FormFlag::Disabled));
        EXPECT_EQ(widget->cursor().shape() == Qt::PointingHandCursor, c.Has(FormFlag::HandCursor));

        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->wordWrap(), c.Has(FormFlag::WordWrap));
            EXPECT_EQ((label->alignment() & Qt::AlignRight) != 0, c.Has(FormFlag::AlignRight));
            EXPECT_EQ((label->alignment() & Qt::AlignHCenter) != 0, c.Has(FormFlag::AlignCenter));
        }
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            EXPECT_EQ(memo->isReadOnly(), c.Has(FormFlag::ReadOnly));
            EXPECT_EQ(memo->frameShape() == QFrame::NoFrame, c.Has(FormFlag::NoFrame));
        }
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            std::string items;
            for (int i = 0; i < box->count(); ++i)
                items += Utf8(box->itemText(i)) + "\n";
            EXPECT_EQ(items, c.Items);
            EXPECT_EQ(box->isEditable(), c.Has(FormFlag::Editable));
        }
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            EXPECT_EQ(bar->minimum(), c.Minimum);
            EXPECT_EQ(bar->maximum(), c.Maximum);
            EXPECT_EQ(!bar->isTextVisible(), c.Has(FormFlag::TextHidden));
        }
    }

    // Every control of the form is in the table (the parts Qt makes inside
    // a control, such as a combo box's edit, are not controls of the form).
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") || !widget->isVisibleTo(&window))
            continue;
        const QWidget* owner = widget->parentWidget();
        if (owner && qobject_cast<const QComboBox*>(owner))
            continue;
        EXPECT_TRUE(described.count(widget)) << widget->objectName().toStdString() << " is not in the table";
    }
}

// Start-up stops at its first value ("Body" of another type), so the window
// shows the form's own texts rather than the call's.
TEST(FormTable, SndMailIsTheQtWindowsForm)
{
    MailerHarness h;
    TRegStore(TRegistry::StorePath()).Update([](TRegHive& hive) {
        hive.CreateKey(MailerKey);
        hive.SetValue(MailerKey, "Body", TRegDataType::DWord, std::string("\1\0\0\0", 4));
        return true;
    });
    auto window = h.MakeWindow();
    window->show();
    window->ensurePolished(); // the style sheet's fonts
    ExpectWindowMatches(*window, SndMailTable);
}

TEST(FormTable, MP3FormIsTheQtDialogsForm)
{
    static int argc = 1;
    static char name[] = "FormTableTest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv); // lives until exit
    auto* dialog = new TTMP3Form;
    QPointer<TTMP3Form> form(dialog);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->Bitrate = 48;
    dialog->show();
    dialog->ensurePolished();
    ExpectWindowMatches(*dialog, MP3FormTable);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

} // namespace
