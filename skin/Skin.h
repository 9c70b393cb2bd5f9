#pragma once
// The skin bundle: every visible text and picture of the program, looked up by
// number. A missing string gives an empty text, a missing picture a null image.

#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace helvor {

class CSkin
{
public:
    CSkin() = default;
    ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Registers the bundle file. Returns false (and stays empty) when the file
    // is missing, unreadable or holds no string table.
    bool Load(const QString& bundlePath);
    bool IsLoaded() const { return !m_strRoot.isEmpty(); }

    // The string with this number; the program's own strings (100, 101) answer
    // when the bundle lacks them.
    QString String(int id) const;

    // The picture with this number, or a null image.
    QImage Bitmap(int id) const;

private:
    QString m_strRoot; // resource root the bundle is mapped to, e.g. "/skin"
    QString m_strBundle;
    QHash<int, QString> m_aStrings;
};

// The process-wide skin; loaded once at start-up.
CSkin& Skin();

// The program's own strings, compiled in (100: start-up failure, 101: the
// time label format of the ECG strip).
QString OwnString(int id);

// Replaces %s, %d (also %ld, %i, %u) in order with the arguments' text, and
// "%%" with "%". The arguments never act as a format themselves.
QString SkinFormat(const QString& format, std::initializer_list<QVariant> args);

// Parses a string table: NUMBER<TAB>text lines, "#" comments, \n \t \\ escapes.
QHash<int, QString> ParseStringTable(const QString& text);

} // namespace helvor
