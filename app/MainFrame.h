#pragma once
// The main window: maximised, at least 800 x 600, no menu bar, and closed only
// while no measurement runs.

#include "view/HelvorView.h"

#include <QMainWindow>
#include <functional>

namespace helvor {

struct AppState;

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(AppState& app, ViewOptions options = {});
    ~CMainFrame() override;

    // Creates the view and its controls; false when that fails. pMessages:
    // where questions and messages go (null: message boxes).
    bool Create(IViewMessages* pMessages = nullptr);

    CHelvorView* View() const { return m_wndView; }

    // Called once the frame has accepted a close (the patient register shows
    // itself again before the frame goes).
    void SetOnClosed(std::function<void()> onClosed) { m_fnClosed = std::move(onClosed); }

    static constexpr int kMinWidth = 800; // pixels
    static constexpr int kMinHeight = 600; // pixels

public Q_SLOTS:
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppState& m_app;
    ViewOptions m_options;
    CHelvorView* m_wndView = nullptr; // owned as the central widget
    std::function<void()> m_fnClosed;
};

} // namespace helvor
