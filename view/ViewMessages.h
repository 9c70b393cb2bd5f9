#pragma once
// How the view speaks to the user: messages and yes/no questions. The program
// uses message boxes; tests answer the questions themselves.

#include "records/UserMessages.h"

#include <QString>

class QWidget;

namespace helvor {

class IViewMessages : public IUserMessages
{
public:
    // A yes/no question; true for Yes.
    virtual bool AskYesNo(const QString& question) = 0;
};

class CMessageBoxes final : public IViewMessages
{
public:
    explicit CMessageBoxes(QWidget* parent)
        : m_pParent(parent)
    {
    }
    void Warning(const QString& text) override;
    void Error(const QString& text) override;
    bool AskYesNo(const QString& question) override;

private:
    QWidget* m_pParent;
};

} // namespace helvor
