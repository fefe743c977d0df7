#pragma once

class NCSessionBarWidget;
class QObject;

// The size of the shown screen as every viewer bar offers it: scaled to fit the window, or at a
// zoom percentage. A choice in any bar checks the same row in all of them; the panel bar's zoom
// row holds the percentage that is sent. Main thread only.
class SessionBarWindowScale {
 public:
  explicit SessionBarWindowScale(NCSessionBarWidget* owner) : owner_(owner) {}

  // A bar's "scale to fit" or zoom row was triggered; any other origin changes nothing.
  void ScaleWindow(QObject* origin);
  void ZoomWindow(unsigned zoom_value);
  // A click released on a bar's row switches every bar at once and triggers the panel bar's
  // row; true when `watched` was such a row.
  bool OnRowReleased(QObject* watched);

 private:
  // Every bar's rows: fit checked and zoom unchecked, or the other way round.
  void CheckRows(bool fit);
  // The panel bar's zoom percentage, asked for the shown screen.
  void EmitOriginalSize();

  NCSessionBarWidget* owner_;
};
