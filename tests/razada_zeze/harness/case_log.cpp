/*
 * Routes log lines to the capture that is current on the calling thread. Captures nest: each
 * remembers the one it replaced and restores it when destroyed, so they must end in reverse order
 * on the thread that opened them. Lines naming paths are kept as functions and become text only in
 * Take.
 */
#include "harness/case_log.h"

#include <filesystem>
#include <utility>

#include "harness/case_log_capture.h"

namespace harness {
namespace {

thread_local CaseLogCapture* current_capture = nullptr;

}  // namespace

CaseLogCapture::CaseLogCapture() : previous_(std::exchange(current_capture, this)) {}

CaseLogCapture::~CaseLogCapture() { current_capture = previous_; }

void CaseLogCapture::Append(std::string_view line) {
  // Consecutive plain lines share a piece; a new one starts after a rendered line, which keeps the
  // lines in the order logged.
  if (pieces_.empty() || pieces_.back().render) pieces_.emplace_back();
  pieces_.back().text.append(line).push_back('\n');
}

void CaseLogCapture::AppendNamingPaths(std::function<std::string(const MovedPaths&)> render) {
  pieces_.push_back({{}, std::move(render)});
}

void CaseLogCapture::NoteMoved(std::string sandbox, std::string copy) {
  moved_.Add(std::move(sandbox), std::move(copy));
}

std::string CaseLogCapture::Take() {
  std::string text;
  for (Piece& piece : std::exchange(pieces_, {})) {
    text += piece.render ? piece.render(moved_) + "\n" : std::move(piece.text);
  }
  // Cleared only after the loop, because every `render` reads the moves.
  moved_ = {};
  return text;
}

void MovedPaths::Add(std::string sandbox, std::string copy) {
  moved_.emplace_back(std::move(sandbox), std::move(copy));
}

// The first sandbox that matches wins, in the order added. With /tmp/a copied to /keep/a, /tmp/a/f
// becomes /keep/a/f, but /tmp/ab stays, since what follows the prefix must be empty or begin with
// a separator.
std::string MovedPaths::operator()(std::string_view path) const {
  for (const auto& [sandbox, copy] : moved_) {
    if (!path.starts_with(sandbox)) continue;
    const std::string_view rest = path.substr(sandbox.size());
    if (rest.empty() || rest.front() == '/' ||
        rest.front() == static_cast<char>(std::filesystem::path::preferred_separator)) {
      return copy + std::string(rest);
    }
  }
  return std::string(path);
}

void LogLine(std::string_view line) {
  if (current_capture != nullptr) current_capture->Append(line);
}

void LogLineNamingPaths(std::function<std::string(const MovedPaths&)> render) {
  if (current_capture != nullptr) current_capture->AppendNamingPaths(std::move(render));
}

void LogSandboxMoved(std::string sandbox, std::string copy) {
  if (current_capture != nullptr) current_capture->NoteMoved(std::move(sandbox), std::move(copy));
}

}  // namespace harness
