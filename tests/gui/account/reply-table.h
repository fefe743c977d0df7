#pragma once

// A table of reply bodies and what a reader makes of each: its members, or its refusal.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/account/reply-reading.h"

namespace replytable {

template <typename Reply>
struct Row {
  const char* name;
  std::optional<std::string> body;  // nothing: larger than the 1 MiB limit
  std::optional<Reply> reply;       // nothing: refused
  ReplyProblem problem = ReplyProblem::kNone;
};

template <typename Reply>
void ExpectRows(ReplyReading<Reply> (*read)(const std::optional<std::string>&),
                const std::vector<Row<Reply>>& rows) {
  for (const Row<Reply>& row : rows) {
    SCOPED_TRACE(row.name);
    const ReplyReading<Reply> reading = read(row.body);
    EXPECT_EQ(ReplyProblemName(reading.problem), std::string(ReplyProblemName(row.problem)))
        << reading.detail;
    EXPECT_TRUE(reading.reply == row.reply) << "the members read are not the row's";
    // A refusal says why; a reading either holds members or names its problem.
    EXPECT_EQ(reading.Accepted(), reading.problem == ReplyProblem::kNone);
    if (!reading.Accepted()) {
      EXPECT_FALSE(reading.detail.empty());
    }
  }
}

// Bodies every reader refuses the same way, whatever reply it reads.
template <typename Reply>
std::vector<Row<Reply>> CommonRefusals() {
  return {
      {"empty body", "", std::nullopt, ReplyProblem::kNotJson},
      {"an HTML page", "<html><body>Bad gateway</body></html>", std::nullopt,
       ReplyProblem::kNotJson},
      {"cut short", R"({"status":"ok",)", std::nullopt, ReplyProblem::kNotJson},
      {"nested past the reader's depth", std::string(100000, '['), std::nullopt,
       ReplyProblem::kNotJson},
      {"an array", R"([{"status":"ok"}])", std::nullopt, ReplyProblem::kNotObject},
      {"a string", R"("ok")", std::nullopt, ReplyProblem::kNotObject},
      {"null", "null", std::nullopt, ReplyProblem::kNotObject},
      {"over 1 MiB", std::nullopt, std::nullopt, ReplyProblem::kTooLarge},
  };
}

template <typename Reply>
std::vector<Row<Reply>> With(std::vector<Row<Reply>> rows) {
  for (Row<Reply>& row : CommonRefusals<Reply>()) rows.push_back(std::move(row));
  return rows;
}

// `text` as a JSON string member's value, at about `size` bytes of body.
inline std::string LongText(size_t size) {
  return std::string(size, 'm');
}

}  // namespace replytable
