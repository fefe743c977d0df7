#pragma once

#include <QCoreApplication>
#include <QString>

// The host's menu of what to share. For now only the text of its follow-the-mouse entry, which
// the panel selector shows for that share.
class ShareMenu {
  Q_DECLARE_TR_FUNCTIONS(ShareMenu)

 public:
  static QString FollowMouseText();
};
