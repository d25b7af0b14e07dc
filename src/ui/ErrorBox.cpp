#include "ui/ErrorBox.h"

#include "base/Exception.h"
#include "ui/Journal.h"
#include "ui/UiSystem.h"

namespace {

std::function<void(const std::string&)>& BoxHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

} // namespace

void ShowExceptionBox(const std::string& message)
{
    WriteJournal("error", message);

    if (BoxHook()) {
        BoxHook()(message);
        return;
    }
    ShowErrorBoxNow(message);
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
    // An empty function removes the hook, and later errors get the message box again.
    BoxHook() = std::move(hook);
}
