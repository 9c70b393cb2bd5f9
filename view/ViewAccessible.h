#pragma once
// The main view to assistive tools: its value row, which the view paints
// itself, is offered as seven read-only texts ("MPK: 45.30") after the view's
// child controls; and the keyboard visits the controls in reading order.

#include <QString>

namespace helvor {

class CHelvorView;

// Registers the view's interface with Qt (once).
void InstallViewAccessibility();

// Tells listening tools that the value row (and the history chart's
// selection, which goes with it) changed.
void NotifyValueRowChanged(CHelvorView& view);

// Tab order: the seven headings left to right, the history chart, the five
// commands top to bottom (each described for what it does), then the comment.
void ArrangeKeyboardOrder(CHelvorView& view);

// Describes the electrode picture by the lead it shows (its badge).
void DescribeLeadPicture(CHelvorView& view, const QString& strLead);

} // namespace helvor
