#include "mailer/SndMail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "support/MailerHarness.h"
#include "mp3/MP3Encode.h"
#include "mp3/MP3Form.h"
#include "platform/os/HostName.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"
#include "support/ScriptedServer.h"
#include "base/Text.h"
#include "mailer/SndMailFixtures.h"

namespace {

void SaveScreenshot(QWidget& window, const std::string& name)
{
    const std::string dir = BinaryDir() + "/tests/mailer";
    QDir().mkpath(QString::fromStdString(dir));
    const QPixmap shot = window.grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/" + name), "PNG"));
}

TEST(SndMailWindow, LayoutMatchesTheFormAndRendersItsStates)
{
    SmtpServer server;
    MailerHarness h;
    WriteSettings(h, server.Port());
    h.SetMailValue("To Address", "owner@example.com\r\ndeputy@example.com");
    auto window = h.MakeWindow();
    window->show();

    EXPECT_EQ(window->windowTitle().toStdString(), "Vantline Send Mail");
    EXPECT_EQ(window->size(), QSize(404, 346));
    EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, 404, 346));
    const struct {
        QWidget* widget;
        QRect rect;
        const char* text;
    } controls[] = {
        {window->Label1, {8, 8, 73, 13}, "Mail Server:"},
        {window->Label2, {8, 25, 73, 13}, "User Name:"},
        {window->Label3, {8, 41, 73, 13}, "To:"},
        {window->Label4, {8, 85, 73, 13}, "Subject:"},
        {window->Label5, {8, 99, 73, 13}, "Message:"},
        {window->MailServer, {89, 8, 304, 13}, "127.0.0.1"},
        {window->UserName, {88, 25, 305, 13}, "frontdesk"},
        {window->ToLabel, {88, 41, 305, 40}, "owner@example.com\ndeputy@example.com"},
        {window->SubjectLabel, {88, 85, 305, 13}, "New call"},
        {window->BodyMemo, {88, 104, 305, 78}, nullptr},
        {window->GroupBox1, {24, 184, 361, 57}, nullptr},
        {window->LastErrorGroup, {24, 248, 361, 57}, nullptr},
        {window->AbortButton, {159, 312, 75, 25}, nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        const QRect inWindow(c.widget->mapTo(window.get(), QPoint(0, 0)), c.widget->size());
        EXPECT_EQ(inWindow, c.rect);
        if (c.text) {
            EXPECT_EQ(static_cast<QLabel*>(c.widget)->text().toStdString(), c.text);
        }
    }
    for (QLabel* caption : {window->Label1, window->Label2, window->Label3, window->Label4, window->Label5}) {
        EXPECT_TRUE(caption->alignment() & Qt::AlignRight);
        EXPECT_EQ(caption->palette().color(caption->foregroundRole()), QColor(0, 0, 255));
    }
    EXPECT_EQ(window->MailServer->palette().color(window->MailServer->foregroundRole()), QColor(0, 0, 0));
    EXPECT_EQ(window->LastErrorLabel->palette().color(window->LastErrorLabel->foregroundRole()), QColor(0, 0, 255));
    EXPECT_TRUE(window->StatusLabel->font().bold());
    EXPECT_EQ(window->StatusLabel->font().pixelSize(), 16);
    EXPECT_TRUE(window->ToLabel->wordWrap());
    EXPECT_TRUE(window->BodyMemo->isReadOnly());
    EXPECT_EQ(window->AbortButton->text().toStdString(), "Abort");
    EXPECT_EQ(window->AbortButton->cursor().shape(), Qt::PointingHandCursor);
    // The status and error labels fill their group boxes below the caption.
    for (QGroupBox* box : {window->GroupBox1, window->LastErrorGroup}) {
        QWidget* label = box == window->GroupBox1 ? static_cast<QWidget*>(window->StatusLabel)
                                                  : static_cast<QWidget*>(window->LastErrorLabel);
        EXPECT_TRUE(box->rect().contains(label->geometry()));
        EXPECT_GE(label->width(), box->width() - 12);
        EXPECT_GE(label->height(), box->height() / 2);
    }

    EXPECT_EQ(Text(window->StatusLabel), "Setting up");
    SaveScreenshot(*window, "SndMail-setting-up.png");

    bool grabbed = false;
    h.OnStatus = [&](const std::string& status) {
        if (status != Delivered)
            return;
        EXPECT_EQ(Text(window->StatusLabel), "Vant! Mail Sent\nshutting down");
        SaveScreenshot(*window, "SndMail-delivered.png");
        grabbed = true;
    };
    ASSERT_TRUE(h.RunUntilClosed(*window));
    EXPECT_TRUE(grabbed);
}

} // namespace
