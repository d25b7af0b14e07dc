#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/os/DebugOutput.h"
#include "ui/ErrorBox.h"
#include "ui/Journal.h"

// Collects what reaches the journal while it lives; error boxes go nowhere.
struct JournalCollector {
    JournalCollector()
    {
        SetJournalHook([this](const std::string& kind, const std::string& text) { Lines.emplace_back(kind, text); });
        SetExceptionBoxHook([](const std::string&) {});
    }
    ~JournalCollector()
    {
        SetJournalHook({});
        SetExceptionBoxHook({});
        SetDebugOutputSink({});
    }
    using Line = std::pair<std::string, std::string>;
    std::vector<Line> Lines;
};
