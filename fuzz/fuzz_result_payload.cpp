// Reading an unpacked result payload from outside bytes: reads nothing past the end
// and keeps only complete 5000-sample lead windows.
#include "records/ResultFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto record = helvor::ReadPayload(std::span(data, size));
    if (record) {
        for (const auto& lead : {record->m_pLeadV3R, record->m_pLeadV2, record->m_pLeadV6}) {
            if (lead && lead->size() != std::size_t(helvor::kLeadSamples))
                std::abort();
        }
    }
    return 0;
}
