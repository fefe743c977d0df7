#pragma once

class ApplicationSignals;
class ConfigurationDialog;
class ConnectionWidget;
class ContactTabWidget;
class EnterpriseProfileWidget;
class LinkCommands;
class MeetingFlow;
class MenuWidget;
class PanelSelectorWidget;
class RatingWidget;
class SessionTabWidget;
class SessionWindow;

// The main window's relays: its children's requests leave as the window's signals of the same
// name (or the one the row names), the window's news reaches them under theirs. Nothing but
// connections; the window makes them as it builds each child, so that a signal's receivers run
// in the order the window's construction gives them.
namespace window_relays {

void ProfilePage(ApplicationSignals* window, EnterpriseProfileWidget* page);
void RatingPage(ApplicationSignals* window, RatingWidget* rating);
void ConnectionPages(ApplicationSignals* window, ConnectionWidget* pages);
void PanelSelector(ApplicationSignals* window, PanelSelectorWidget* selector);
void ContactTab(ApplicationSignals* window, ContactTabWidget* tab);
// The tab's own requests, and the tab's wishes for the selector's buttons.
void SessionTab(ApplicationSignals* window, SessionTabWidget* tab, PanelSelectorWidget* selector);
// The session hub shows the session tab's chat, bar and participants.
void SessionHub(SessionWindow* hub, SessionTabWidget* tab);
void SettingsDialog(ApplicationSignals* window, ConfigurationDialog* dialog);
void MenuPage(ApplicationSignals* window, MenuWidget* menu);
void Commands(ApplicationSignals* window, LinkCommands* commands);
void Meetings(ApplicationSignals* window, MeetingFlow* meetings);

}  // namespace window_relays
