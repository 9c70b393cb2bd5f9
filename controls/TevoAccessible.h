#pragma once
// What screen readers and other assistive tools learn about the owner-drawn
// controls through Qt's accessibility interfaces:
//   toggle          a button (checkable, checked, pressed; focusable), named by
//                   its caption; "Press" and "Toggle" act as a click
//   comment panel   a group named "Comment" around its two edits (Qt's own
//                   editable-text interfaces)
//   charts          a chart, with a description of what it shows (history:
//                   how many measurements and which one is selected)
// An owner can name a control more precisely with setAccessibleName and
// describe it with setAccessibleDescription; the tool tip is the fallback
// description.

#include <QString>

class QWidget;

namespace helvor {

class CTevoToggle;

// Registers the interfaces with Qt; called by every control's constructor, so
// that it happens once, before any control is asked for.
void InstallTevoAccessibility();

// Tells listening tools that a toggle's checked state changed.
void NotifyToggleChecked(CTevoToggle& toggle, bool bChecked);

// The description of the history chart or a lead curve, as an assistive tool reads it.
QString ChartDescription(const QWidget& chart);

} // namespace helvor
