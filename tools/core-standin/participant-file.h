#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <json/value.h>

// A file a participant sends into the session, as the core receives it for the user: written
// into the received-files folder ("files"/"received_files_path" of the configuration, else the
// documents folder's "Velnor/Received Files"), then offered in the session's chat as a file
// already on this machine ("chat_file" of type "downloadable_file", which the host's card opens).
class ParticipantFile {
 public:
  using Post = std::function<void(const Json::Value& message)>;

  explicit ParticipantFile(Post post) : post_(std::move(post)) {}

  // {"type":"chat_file_received","session_token":T,"file_name":N,"file_extension":".E",
  //  "file_type_mime":M,"text":CONTENT} with the configuration document in force; answers the
  // path written ("path") and the message posted ("message").
  Json::Value Receive(const Json::Value& command, const Json::Value& config);

 private:
  Post post_;
  std::mutex mutex_;  // the control pipe's clients and the scenes' threads
  unsigned received_ = 0;
};
