#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "mailer/MailCourse.h"

class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TTMP3Form;

namespace Ui {
class SndMail;
}

// The mailer's window on Qt: the form of forms/SndMail.ui over the run's
// course (TMailCourse), which decides everything; the window shows what it
// is told and forwards its shown and close events and the Abort button's
// click. The MP3 dialog is TTMP3Form, modal over the window.
class TSndMail : public QWidget, public TMailCourse {
public:
    // Reads the settings and prepares WSOutMail and WSMsg (FormCreate). The
    // timers run on the TTimerSource current at construction.
    explicit TSndMail(QWidget* parent = nullptr);
    ~TSndMail() override;
    TSndMail(const TSndMail&) = delete;
    TSndMail& operator=(const TSndMail&) = delete;

    void Show() override { show(); }

    // Components with a face, in declaration order. Owned by the window.
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* MailServer = nullptr;
    QLabel* UserName = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* StatusLabel = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QPushButton* AbortButton = nullptr;
    QGroupBox* LastErrorGroup = nullptr;
    QLabel* LastErrorLabel = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* SubjectLabel = nullptr;
    QPlainTextEdit* BodyMemo = nullptr;
    QLabel* ToLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // TMailCourse's face.
    void ShowText(TShownText which, const std::string& text) override;
    void PressAbort() override;
    void CloseWindow() override;
    TCallComposition::TEncoded RunMp3Dialog(const TCallComposition::TEncodeRequest& request) override;
    TEncodeRun* OpenMp3Dialog() const override;

private:
    std::unique_ptr<Ui::SndMail> m_ui;
    QPointer<TTMP3Form> m_mp3Dialog; // while it is up
};
