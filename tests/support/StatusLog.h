#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "transport/smtp/WireBase.h"

// Collects status texts; safe to feed from several threads.
class StatusLog {
public:
    TStringEvent Handler()
    {
        return [this](TWireBase*, const std::string& text) {
            std::lock_guard lock(m_lock);
            m_lines.push_back(text);
        };
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};
