#pragma once

#include <QMap>
#include <QString>

#include <json/value.h>

class ContactTabWidget;
class SessionTabWidget;

// The core's events of a running session, passed on to the session tab (its participant list
// and its chat) and to the contacts tab, which marks the contacts who joined. The main window
// offers these under their own names; it attaches its tabs once they are made.
class SessionRelay {
 public:
  void AddChatMessage(const Json::Value& user_description, const Json::Value& message, bool init);
  void AddDownloadableFile(const Json::Value& user_description, const QString& key,
                           const QString& file_path, const QString& file_name,
                           const QString& file_extension, const QString& file_type_mime,
                           qulonglong file_size, bool init);
  void AddReadFileCancel(const QString& key);
  void AddReadFileError(const Json::Value& user_description, const QString& key,
                        const QString& status);
  void AddRemoteUser(const Json::Value& user_description);
  void AddValidateUploadFile(const Json::Value& user_description, const QString& key,
                             const QString& file_path, const QString& file_name,
                             const QString& file_extension, const QString& file_type_mime,
                             qulonglong file_size, bool init);
  void AddWriteFileCancel(const QString& key);
  void AddWriteFileError(const Json::Value& user_description, const QString& key,
                         const QString& status);
  void AddWriteProcessValidate(const Json::Value& user_description, const QString& key,
                               qulonglong position);
  void AudioInputState(const QString& session_token, const QString& state);
  void ChangeInputTokenOwner(const QString& session_token, bool token_moving);
  void ChangePrivileges(const QString& session_token, const QString& privilege);
  void ChangeUserName(const QString& session_token, const QString& new_username);
  void ClearChatMessage();
  void EnablePeerIceStatistics(const QString& session_token, bool enabled);
  void OldInputToken(const QString& session_token);
  void RemoveRemoteUser(const Json::Value& user_description);
  void UpdateNetworkStatus(const QString& session_token, const Json::Value& data);

 protected:
  void AttachTabs(SessionTabWidget* session_tab, ContactTabWidget* contact_tab) {
    relayedSessionTab_ = session_tab;
    relayedContactTab_ = contact_tab;
  }

 private:
  SessionTabWidget* relayedSessionTab_ = nullptr;
  ContactTabWidget* relayedContactTab_ = nullptr;
};
