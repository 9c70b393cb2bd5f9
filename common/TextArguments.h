#pragma once
// Printf-style arguments put into the skin's texts.

#include <QString>
#include <QStringList>

namespace helvor {

// Replaces %s, %d (also %ld, %i, %u) in order with the arguments and "%%" with
// "%"; the arguments never act as a format themselves.
QString FillTextArguments(const QString& format, const QStringList& args);

} // namespace helvor
