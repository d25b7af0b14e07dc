#include "mp3/ErrorBox.h"

#include "mp3/QtText.h"
#include "util/Exception.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace {

std::function<void(const std::string&)>& Hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::string OneLine(const std::string& message)
{
    std::string line = message;
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

} // namespace

void ShowExceptionBox(const std::string& message)
{
    std::fprintf(stderr, "%s\n", OneLine(message).c_str());
    std::fflush(stderr);

    if (Hook()) {
        Hook()(message);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
        ForDisplay(message), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void ShowExceptionBox(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Exception*>(&error))
        ShowExceptionBox(own->Message());
    else
        ShowExceptionBox(std::string(error.what()));
}

void SetExceptionBoxHook(std::function<void(const std::string&)> hook)
{
    Hook() = std::move(hook);
}
