#pragma once
// Application-wide state that the view, the analysis and the records read and
// write. Only the user-interface thread touches it, so it needs no lock.

#include <QString>
#include <cstdint>

namespace helvor {

struct AppState
{
    QString m_strAppFolder; // suite folder, never ends with a separator
    std::int32_t m_nPatientCode = 0;
    std::int32_t m_nMeasuring = 0; // 1 while a measurement is in progress
    std::int32_t m_nRecording = 0; // 1 once the signal is steady and being collected
};

} // namespace helvor
