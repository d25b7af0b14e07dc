#include "ui/UiSystem.h"

#include "ui/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

void ShowErrorBoxNow(const std::string& message)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
        ForDisplay(message), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}
