#include "settings/MailerKey.h"

#include <cassert>

TMailerKey::TMailerKey(TKeyOpen open)
    : m_opened(m_registry.OpenKey(MailerKey, open == TKeyOpen::CreateIfMissing))
{
}

std::string TMailerKey::ReadString(const std::string& name)
{
    return m_opened ? m_registry.ReadString(name) : std::string();
}

void TMailerKey::WriteString(const std::string& name, const std::string& value)
{
    assert(m_opened && "write only to an opened key");
    m_registry.WriteString(name, value);
}

bool TMailerKey::DeleteValue(const std::string& name)
{
    assert(m_opened && "delete only from an opened key");
    return m_registry.DeleteValue(name);
}
