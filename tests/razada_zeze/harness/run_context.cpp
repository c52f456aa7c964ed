/*
 * Collects what one case run logs and notes until the harness takes it. The log is a list of
 * pieces, either plain text or a function called only in TakeLog, so both kinds keep their order.
 */
#include "harness/run_context.h"

#include <algorithm>

#include "harness/extension.h"

namespace harness {

RunContext::RunContext(const CaseSettings& settings, CaseRun run) : settings_(settings), run_(run) {
  if (settings_.extension != nullptr) suite_state_ = settings_.extension->StartCase(run_);
}

void RunContext::Log(std::string_view line) {
  if (log_.empty() || log_.back().render) log_.emplace_back();
  log_.back().text.append(line).push_back('\n');
}

void RunContext::LogWhenTaken(std::function<std::string()> render) {
  log_.push_back({{}, std::move(render)});
}

std::string RunContext::TakeLog() {
  std::string text;
  // The log is emptied before any render runs, so a line that a render logs waits for the next
  // TakeLog instead of disturbing this loop.
  for (LogPiece& piece : std::exchange(log_, {})) {
    text += piece.render ? piece.render() + "\n" : std::move(piece.text);
  }
  return text;
}

void RunContext::Note(CaseFact fact) {
  if (std::find(facts_.begin(), facts_.end(), fact) == facts_.end()) {
    facts_.push_back(std::move(fact));
  }
}

}  // namespace harness
