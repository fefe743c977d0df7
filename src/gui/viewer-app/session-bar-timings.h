#pragma once

// The delays of the viewer's session bar in one record, so that tests can shorten them. Main
// thread only: the bars, the controller and the swap dialog read it when they arm a wait.
struct SessionBarTimings {
  // A statistics dialog shows this long after it was asked for.
  int statisticsShowDelayMs = 500;
  // The bars' one-time hints: the first after the bar appears, each next one after the previous
  // one was closed.
  int hintDelayMs = 1000;
  // Presenter swap: the wait for each peer still pending, and for the core's close answer.
  int swapPeerWaitMs = 3000;
  // Presenter swap dialog: the longest wait for the sharing model to take a screen portion.
  int swapAreaWaitMs = 5000;
};

// The record in force; tests assign shorter values and restore the defaults after.
inline SessionBarTimings& CurrentSessionBarTimings() {
  static SessionBarTimings timings;
  return timings;
}
