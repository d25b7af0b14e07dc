#include "transport/message/Attachments.h"

#include <cassert>

#include "platform/os/PathText.h"

TAttachment& TAttachments::Add()
{
    m_items.push_back(std::make_unique<TAttachment>());
    return *m_items.back();
}

TAttachment& TAttachments::AddAttachment(const std::string& path)
{
    TAttachment& item = Add();
    // The name is what follows the last separator of this system's paths:
    // "/" only on POSIX, where "\" and ":" are ordinary characters of a
    // name; "\" and "/" on Windows.
    std::size_t start = path.size();
    while (start > 0 && !IsPathSeparator(path[start - 1]))
        --start;
    item.FileName = path.substr(start);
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
