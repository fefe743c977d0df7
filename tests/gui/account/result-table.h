#pragma once

// A table of status codes and reply bodies and the result document a request makes of each,
// with the line the reply is logged with: the log is how a failed request is told apart
// afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"
#include "gui/account/reply-results.h"
#include "support/json.h"
#include "support/log-capture.h"

namespace resulttable {

using Reader = std::function<Json::Value(int code, const ReplyBody& body)>;

struct ResultRow {
  const char* name;
  int code;
  ReplyBody body;      // nothing: larger than the 1 MiB limit
  const char* result;  // the whole result document, as JSON text
  const char* line;    // the line logged, whole, after "ProfileManagerRequest: "; "" for none
  int severity;
};

inline void ExpectResults(const Reader& read, const std::vector<ResultRow>& rows) {
  for (const ResultRow& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::LogCapture log;
    EXPECT_EQ(read(row.code, row.body), testsupport::Parse(row.result));
    if (*row.line == '\0') {
      EXPECT_TRUE(log.Texts().empty()) << ::testing::PrintToString(log.Texts());
      continue;
    }
    EXPECT_TRUE(log.Has(std::string("ProfileManagerRequest: ") + row.line, row.severity))
        << "logged instead: " << ::testing::PrintToString(log.Texts());
  }
}

// `rows`, then the two bodies of a 200 no reader reads: an empty one and `notJson`; both give
// `result` and log `line` as an error.
inline std::vector<ResultRow> WithUnreadable(std::vector<ResultRow> rows, const char* notJson,
                                             const char* result, const char* line) {
  rows.push_back({"empty body", 200, "", result, line, kLogError});
  rows.push_back({"not JSON", 200, notJson, result, line, kLogError});
  return rows;
}

}  // namespace resulttable
