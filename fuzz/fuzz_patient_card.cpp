// Reading a patient card from outside bytes: a card or the card message (StoreError),
// never a crash, and never more memory than the card cap allows.
#include "records/PatientCard.h"
#include "records/RecordsDb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        helvor::CPatientCard card(QStringLiteral("fuzz/pacient.pak"), bytes);
        card.Header();
        for (const auto& line : card.Lines())
            card.FindLine(line.first);
        for (int row = 1; row <= 8; ++row) {
            for (int column = 1; column <= 8; ++column) {
                card.Text(row, column);
                card.Number(row, column);
            }
        }
        // Changes in memory only: saving would write files.
        card.AppendLine(42, QStringLiteral("/suite/Data/00000001/00000001.e12"), QStringLiteral("14/12/2026 11:32:06"));
        card.FindLine(42);
    } catch (const helvor::StoreError&) {
    }
    return 0;
}
