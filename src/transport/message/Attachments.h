#pragma once

#include <memory>
#include <string>
#include <vector>

// One file to send with a message. The bytes come from StoredPathname each
// time the message is written; FileName is the name the recipient sees.
class TAttachment {
public:
    void SetStoredPathname(const std::string& path) { StoredPathname = path; }

    // Part headers of a received attachment; never filled when writing.
    std::vector<std::string> PartHeaders;
    std::string FileName;
    std::string StoredPathname;
};

// The message's attachments, in the order they were added. Items are owned
// by the collection; references stay valid until Clear or destruction.
class TAttachments {
public:
    // Appends a new, empty item.
    TAttachment& Add();
    // Appends an item for the file at path. FileName is the text after the
    // last "/" (the whole path when there is none); StoredPathname is the
    // path unchanged. The file is not touched here: it is read at each send,
    // so it must exist and stay unchanged until the last attempt is over.
    TAttachment& AddAttachment(const std::string& path);

    // The item at index, counted from 0. index must be below Count().
    TAttachment& GetItem(int index);
    const TAttachment& GetItem(int index) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TAttachment>> m_items;
};
