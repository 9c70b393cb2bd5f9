#pragma once
// What the store tells the user, without knowing how it is shown: the view
// puts message boxes behind this interface, tests record the texts.

#include "common/TextArguments.h"

#include <QString>
#include <functional>

namespace helvor {

class IUserMessages
{
public:
    virtual ~IUserMessages() = default;
    virtual void Warning(const QString& text) = 0; // warning icon, OK button
    virtual void Error(const QString& text) = 0; // OK button
};

// The skin string with this number (the view passes helvor::Skin().String).
using SkinStringSource = std::function<QString(int id)>;

} // namespace helvor
