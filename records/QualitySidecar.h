#pragma once
// The signal quality of a measurement's leads, kept beside its result file in
// a small JSON file named after it ("00000012.e12" -> "00000012.quality.json")
// so that the result file format stays as it is. The sidecar names the result
// file and its SHA-256: a sidecar left over from another file of the same
// name is not taken for this one, and a record without a sidecar has no grade.

#include "analysis/SignalQuality.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>

namespace helvor {

// Per lead V3R, V2, V6; an empty summary: nothing was measured for that lead.
using LeadQualities = std::array<QualitySummary, 3>;

// "V3R", "V2", "V6" for 0..2.
const char* QualityLeadName(int nLead);

QString QualitySidecarPath(const QString& resultPath);
// Written beside the result file under a temporary name, then renamed; throws
// StoreError (the system's words) when it cannot be written.
void WriteQualitySidecar(const QString& resultPath, const LeadQualities& leads);
// Nothing when there is no sidecar, it cannot be read, or it belongs to
// another result file than the one now under that name.
std::optional<LeadQualities> ReadQualitySidecar(const QString& resultPath);
// The sidecar's content as `helvor-tool show --json` prints it.
QJsonObject QualityJson(const LeadQualities& leads);

} // namespace helvor
