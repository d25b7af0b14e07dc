/*
 * Keeps registry keys in one flat map from lowercased full path to key, ordered so that a subtree
 * is a contiguous run. A key given by a caller is normalised and lowercased before the map is
 * searched, so spellings that differ in case meet in one entry, while Path keeps the original
 * spelling. SetValue goes through CreateKey, which fills in missing parents; lookups and deletions
 * create nothing. The root entry under "" is made by the constructor and spared by DeleteKey, and
 * CreateKey relies on finding it.
 */
#include "platform/registry/RegHive.h"
#include "platform/registry/RegCodec.h"
#include "base/Ascii.h"

#include <algorithm>
#include <string_view>
#include <utility>

// A path that is a prefix of another sorts first, which puts a parent ahead of its subkeys. In
// plain byte order "a!" (0x21) would fall between "a" and "a\b" (0x5c).
bool TRegHive::TKeyOrder::operator()(const std::string& a, const std::string& b) const
{
    // The separator sorts below every other byte (names hold no NUL), so
    // "a\\b" comes before "a2" and a subtree is one run of the map.
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return rank(x) < rank(y); });
}

TRegHive::TRegHive()
{
    m_keys.emplace("", TRegKey{});
}

std::string TRegHive::NormaliseKey(const std::string& key)
{
    std::string_view path = key;
    // All outer backslashes go, so "\Software\App\" becomes "Software\App" and a lone backslash
    // becomes the root's "". A doubled one inside stays and fails below as an empty component.
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::size_t length = end - start;
        if (length == 0)
            throw ERegistryException("Invalid key name '" + key + "': empty name between backslashes");
        if (length > MaxKeyNameLength)
            throw ERegistryException("Invalid key name: a key name is at most "
                + std::to_string(MaxKeyNameLength) + " characters, one has " + std::to_string(length));
        if (HasAsciiControl(path.substr(start, length)))
            throw ERegistryException("Invalid key name: it holds control characters");
        start = end + 1;
    }
    return std::string(path);
}

// An empty name passes, since it stands for the default value.
void TRegHive::CheckValueName(const std::string& name)
{
    if (name.size() > MaxValueNameLength)
        throw ERegistryException("Invalid value name: a value name is at most "
            + std::to_string(MaxValueNameLength) + " characters");
    if (HasAsciiControl(name))
        throw ERegistryException("Invalid value name: it holds control characters");
}

bool TRegHive::HasKey(const std::string& key) const
{
    return FindKey(key) != nullptr;
}

const TRegKey* TRegHive::FindKey(const std::string& key) const
{
    const auto it = m_keys.find(AsciiLowered(NormaliseKey(key)));
    return it == m_keys.end() ? nullptr : &it->second;
}

// Expects a path already normalised and lowercased; one with capitals is not found.
TRegKey* TRegHive::FindKeyFolded(const std::string& folded)
{
    const auto it = m_keys.find(folded);
    return it == m_keys.end() ? nullptr : &it->second;
}

TRegKey& TRegHive::CreateKey(const std::string& key)
{
    const std::string path = NormaliseKey(key);
    TRegKey* current = FindKeyFolded("");
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        // The map key is the whole path up to this component, not the component alone. With
        // SOFTWARE present, creating "software\App" finds "software" and adds "software\app" with
        // the Path "SOFTWARE\App".
        const std::string folded = AsciiLowered(std::string_view(path).substr(0, end));
        TRegKey* next = FindKeyFolded(folded);
        if (next == nullptr) {
            // A new key takes its parent's spelling, so one path has one case.
            TRegKey created;
            created.Path = current->Path.empty() ? path.substr(start, end - start)
                                                 : current->Path + "\\" + path.substr(start, end - start);
            // std::map does not move its elements on insertion, so the pointer kept here and the
            // returned reference stay valid as more keys are added.
            next = &m_keys.emplace(folded, std::move(created)).first->second;
        }
        current = next;
        start = end + 1;
    }
    return *current;
}

bool TRegHive::DeleteKey(const std::string& key)
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    if (folded.empty())
        return false;
    const auto first = m_keys.find(folded);
    if (first == m_keys.end())
        return false;
    auto last = std::next(first);
    while (last != m_keys.end() && last->first.starts_with(folded + "\\"))
        ++last;
    m_keys.erase(first, last);
    return true;
}

std::vector<std::string> TRegHive::SubKeys(const std::string& key) const
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    std::vector<std::string> names;
    if (!m_keys.contains(folded))
        return names;
    const std::string prefix = folded.empty() ? std::string() : folded + "\\";
    // For the root the prefix is empty and the run covers the whole map. The check below then
    // skips the root's own entry, as it skips deeper levels.
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.starts_with(prefix); ++it) {
        if (it->first.empty() || it->first.find('\\', prefix.size()) != std::string::npos)
            continue;
        const std::string& path = it->second.Path;
        // Lowercasing ASCII keeps the length, so the map key tells how many characters to take
        // from the end of Path: for "software\app" under "software" that is 12 - 9 = 3, "App".
        names.push_back(path.substr(path.size() - (it->first.size() - prefix.size())));
    }
    return names;
}

const TRegValue* TRegHive::FindValue(const std::string& key, const std::string& name) const
{
    const TRegKey* found = FindKey(key);
    if (found == nullptr)
        return nullptr;
    for (const TRegValue& value : found->Values) {
        if (EqualsNoCase(value.Name, name))
            return &value;
    }
    return nullptr;
}

void TRegHive::SetValue(const std::string& key, const std::string& name, TRegDataType type, std::string data)
{
    // Checked before CreateKey, so a refused name leaves no new key behind.
    CheckValueName(name);
    TRegKey& target = CreateKey(key);
    for (TRegValue& value : target.Values) {
        if (EqualsNoCase(value.Name, name)) {
            value.Type = type;
            value.Data = std::move(data);
            return;
        }
    }
    target.Values.push_back(TRegValue{name, type, std::move(data)});
}

// The key stays in place even when its last value goes.
bool TRegHive::DeleteValue(const std::string& key, const std::string& name)
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    TRegKey* target = FindKeyFolded(folded);
    if (target == nullptr)
        return false;
    const auto it = std::find_if(target->Values.begin(), target->Values.end(),
        [&](const TRegValue& value) { return EqualsNoCase(value.Name, name); });
    if (it == target->Values.end())
        return false;
    target->Values.erase(it);
    return true;
}
