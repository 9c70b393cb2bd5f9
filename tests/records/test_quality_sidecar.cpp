// The signal-quality sidecar beside a result file: what goes in comes back,
// and a missing, damaged or foreign sidecar gives no grade at all.
#include "records/QualitySidecar.h"
#include "records/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace helvor;

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

LeadQualities Sample()
{
    LeadQualities q {};
    QualityGrades good, noisy;
    noisy.aGrade[kNoise] = Grade::Poor;
    noisy.overall = Grade::Poor;
    q[0].Add(good, 12);
    q[1].Add(good, 6);
    q[1].Add(noisy, 4); // V2 poor 40 % of the time
    // V6 left empty: nothing measured for it
    return q;
}

} // namespace

TEST(QualitySidecar, RoundTripBesideTheResultFile)
{
    QTemporaryDir dir;
    const QString result = dir.filePath("00000012.e12");
    WriteBytes(result, "result bytes");
    ASSERT_NO_THROW(WriteQualitySidecar(result, Sample()));
    EXPECT_EQ(QFileInfo(QualitySidecarPath(result)).fileName(), QStringLiteral("00000012.quality.json"));

    const auto back = ReadQualitySidecar(result);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)[0].Overall(), Grade::Good);
    EXPECT_EQ((*back)[1].Overall(), Grade::Poor);
    EXPECT_DOUBLE_EQ((*back)[1].Share(kNoise, Grade::Poor), 0.4);
    EXPECT_TRUE((*back)[2].Empty());

    const QJsonObject json = QualityJson(*back);
    EXPECT_EQ(json.value("V2").toObject().value("grade").toString(), QStringLiteral("poor"));
    EXPECT_DOUBLE_EQ(json.value("V2").toObject().value("noise").toObject().value("poor").toDouble(), 0.4);
    EXPECT_FALSE(json.contains("V6")) << "a lead without a summary gets no invented grade";
}

TEST(QualitySidecar, NoGradeWithoutAMatchingSidecar)
{
    QTemporaryDir dir;
    const QString result = dir.filePath("00000003.e12");
    WriteBytes(result, "first measurement");

    // An older record, or one saved by another program of the suite.
    EXPECT_FALSE(ReadQualitySidecar(result).has_value());

    ASSERT_NO_THROW(WriteQualitySidecar(result, Sample()));
    // The result file replaced by another one of the same name: the old
    // sidecar is not taken for it.
    WriteBytes(result, "another measurement under the same number");
    EXPECT_FALSE(ReadQualitySidecar(result).has_value());

    // A damaged sidecar.
    ASSERT_NO_THROW(WriteQualitySidecar(result, Sample()));
    WriteBytes(QualitySidecarPath(result), "{\"format\": 1, \"result\": ");
    EXPECT_FALSE(ReadQualitySidecar(result).has_value());
}

TEST(QualitySidecar, UnwritableFolderIsReportedAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString result = dir.filePath("missing-folder/00000001.e12");
    try {
        WriteQualitySidecar(result, Sample());
        ADD_FAILURE() << "a sidecar in a missing folder was written";
    } catch (const StoreError& e) {
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_FALSE(QFileInfo::exists(QualitySidecarPath(result)));
}
