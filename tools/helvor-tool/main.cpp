#include "Command.h"

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace helvor::tool {

namespace {
std::vector<const Command*>& Registry()
{
    static std::vector<const Command*> commands;
    return commands;
}

void PrintUsage(std::FILE* out)
{
    std::fputs("Usage: helvor-tool COMMAND [ARGS]\n\nCommands:\n", out);
    std::vector<const Command*> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
        [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    for (const Command* c : sorted)
        std::fprintf(out, "  %s %s\n      %s\n", c->name, c->usage, c->summary);
}
} // namespace

Command::Command(const char* n, const char* u, const char* s, CommandFn r, bool gui)
    : name(n)
    , usage(u)
    , summary(s)
    , run(r)
    , needsGui(gui)
{
    Registry().push_back(this);
}

int Fail(const char* name, const QString& message)
{
    std::fprintf(stderr, "helvor-tool %s: %s\n", name, qPrintable(message));
    return 1;
}

} // namespace helvor::tool

int main(int argc, char* argv[])
{
    using namespace helvor::tool;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const auto& commands = Registry();
    const auto it = std::find_if(
        commands.begin(), commands.end(), [&](const Command* c) { return !std::strcmp(c->name, argv[1]); });
    if (it == commands.end()) {
        std::fprintf(stderr, "helvor-tool: unknown command '%s'\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    // Drawing commands need a GUI application; without a display they draw offscreen.
    std::unique_ptr<QCoreApplication> qapp;
    if ((*it)->needsGui) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qapp = std::make_unique<QApplication>(argc, argv); // reports draw the history chart, a widget
    } else {
        qapp = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments().mid(2);
    return (*it)->run(args);
}
