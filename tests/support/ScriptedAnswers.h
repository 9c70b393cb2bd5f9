#pragma once
// Answers to yes/no questions from a script (Yes once it runs out); records
// each question by number and lets a test act while one is open.

#include <deque>
#include <functional>
#include <vector>

namespace helvor::test {

struct ScriptedAnswers
{
    std::deque<bool> answers;
    std::vector<int> asked;
    std::function<void(int question)> onQuestion;

    bool Answer(int number)
    {
        asked.push_back(number);
        if (onQuestion)
            onQuestion(number);
        if (answers.empty())
            return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

} // namespace helvor::test
