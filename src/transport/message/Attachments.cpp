#include "transport/message/Attachments.h"

#include <cassert>

TAttachment& TAttachments::Add()
{
    m_items.push_back(std::make_unique<TAttachment>());
    return *m_items.back();
}

TAttachment& TAttachments::AddAttachment(const std::string& path)
{
    TAttachment& item = Add();
    // Paths are split at "/" only: "\" and ":" are ordinary characters in a
    // POSIX file name.
    const auto slash = path.rfind('/');
    item.FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    item.SetStoredPathname(path);
    return item;
}

TAttachment& TAttachments::GetItem(int index)
{
    assert(index >= 0 && index < Count() && "attachment index out of range");
    return *m_items[static_cast<std::size_t>(index)];
}

const TAttachment& TAttachments::GetItem(int index) const
{
    assert(index >= 0 && index < Count() && "attachment index out of range");
    return *m_items[static_cast<std::size_t>(index)];
}
