#include "records/LeadCache.h"

#include <algorithm>

namespace helvor {

CLeadCache::CLeadCache(std::size_t capacity)
    : m_nCapacity(std::max<std::size_t>(capacity, 1))
{
}

std::optional<LeadSet> CLeadCache::Find(const QString& path)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == path; });
    if (it == m_entries.end())
        return std::nullopt;
    m_entries.splice(m_entries.begin(), m_entries, it);
    return m_entries.front().second;
}

void CLeadCache::Put(const QString& path, const LeadSet& leads)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == path; });
    if (it != m_entries.end())
        m_entries.erase(it);
    m_entries.emplace_front(path, leads);
    while (m_entries.size() > m_nCapacity)
        m_entries.pop_back();
}

} // namespace helvor
