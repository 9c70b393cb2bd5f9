#pragma once
// The application object: start-up order, the application-wide state and the
// main window.

#include "common/AppState.h"

#include <QStringList>
#include <memory>

namespace helvor {

class CMainFrame;

class CHelvorApp : public AppState
{
public:
    CHelvorApp();
    ~CHelvorApp();
    CHelvorApp(const CHelvorApp&) = delete;
    CHelvorApp& operator=(const CHelvorApp&) = delete;

    // Runs the start-up sequence. Returns -1 when the event loop should run,
    // else the exit code of the process (0 for a silent end).
    int InitInstance(const QStringList& args);

    CMainFrame* MainFrame() const { return m_pFrame.get(); }
    const QString& DriverOption() const { return m_strDriver; }

private:
    std::unique_ptr<CMainFrame> m_pFrame;
    QString m_strDriver; // --driver, empty when not given
};

// The one application object (null before it is constructed).
CHelvorApp* theApp();

} // namespace helvor
