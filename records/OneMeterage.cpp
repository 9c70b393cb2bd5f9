#include "OneMeterage.h"

#include <stdexcept>
#include <string>

namespace helvor {

MetabolicParameters DeriveParameters(float k, float l, float m)
{
    // Sums and the quotient in double precision, each parameter rounded to
    // single precision when stored; Wpano enters the two sums after it rounded.
    const double K = k, L = l, M = m;
    MetabolicParameters p;
    p.m_fMPK = m;
    p.m_fWpano = static_cast<float>(M * 100.0 / (L + M));
    p.m_fCSSpano = static_cast<float>((L + M) + p.m_fWpano);
    p.m_fOME = static_cast<float>(((L + K) + M) + p.m_fWpano);
    p.m_fLaktat = static_cast<float>(L / 3.0);
    p.m_fKreatinfosfat = k;
    return p;
}

void OneMeterage::SetParameters(const MetabolicParameters& p)
{
    m_fMPK = p.m_fMPK;
    m_fWpano = p.m_fWpano;
    m_fCSSpano = p.m_fCSSpano;
    m_fOME = p.m_fOME;
    m_fLaktat = p.m_fLaktat;
    m_fKreatinfosfat = p.m_fKreatinfosfat;
}

MetabolicParameters OneMeterage::Parameters() const
{
    return {m_fMPK, m_fWpano, m_fCSSpano, m_fOME, m_fLaktat, m_fKreatinfosfat};
}

int MeterageHistory::Add(const OneMeterage& record)
{
    m_aMeterages.push_back(record);
    return Count() - 1;
}

OneMeterage MeterageHistory::Get(int index) const
{
    if (!IsValidIndex(index))
        throw std::out_of_range("measurement index " + std::to_string(index) + " out of range");
    return m_aMeterages[index];
}

void MeterageHistory::Replace(int index, const OneMeterage& record)
{
    if (!IsValidIndex(index))
        throw std::out_of_range("measurement index " + std::to_string(index) + " out of range");
    m_aMeterages[index] = record;
}

} // namespace helvor
