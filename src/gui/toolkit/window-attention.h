#pragma once

#include <QWidget>

// The blinking task bar entry of a top-level window: it asks for the user's attention until
// stopped (or until the window is activated).
void StartWindowAttention(QWidget* window);
void StopWindowAttention(QWidget* window);
