/*
 * Keeps one pointer to the installed console and hands out a do-nothing one while it is null, so
 * callers need no check.
 */
#include "DebugConsole.h"

namespace {
class SilentConsole : public DebugConsole {
public:
    void appendDebugOutput(const QString&, const QColor&) override {}
    void appendBoldDebugOutput(const QString&) override {}
    void showDebugConsole() override {}
    void setLastRunTask(const std::shared_ptr<Task>&) override {}
};

SilentConsole g_silent;
DebugConsole* g_installed = nullptr;
} // namespace

DebugConsole& DebugConsole::shared()
{
    return g_installed ? *g_installed : static_cast<DebugConsole&>(g_silent);
}

void DebugConsole::setShared(DebugConsole* console)
{
    // Only the pointer is kept, so a console must be uninstalled before it is destroyed.
    g_installed = console;
}
