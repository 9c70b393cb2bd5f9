#pragma once
// Answers the view's questions from a script and records every text shown.

#include "view/ViewMessages.h"

#include <QStringList>
#include <deque>

namespace helvor::test {

class FakeMessages final : public IViewMessages
{
public:
    void Warning(const QString& text) override { shown << text; }
    void Error(const QString& text) override { shown << text; }
    bool AskYesNo(const QString& question) override
    {
        asked << question;
        if (answers.empty())
            return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }

    std::deque<bool> answers; // next answers; Yes when empty
    QStringList asked;
    QStringList shown;
};

} // namespace helvor::test
