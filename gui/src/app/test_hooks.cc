/*
 * Two hooks driven by environment variables: one splits a comma-separated list into application
 * commands and posts them, the other writes the items recorded while a frame is drawn to a log
 * file. begin_frame empties the recorder and installs it, and end_frame uninstalls it, turns what
 * it gathered into lines and replaces the file if the text has changed. The two calls must bracket
 * the drawing in that order.
 */
#include "app/test_hooks.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "app/frame.h"

namespace kestrove::gui {

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void post_test_commands() {
  const char* commands = std::getenv("QC_TEST_COMMANDS");
  if (commands == nullptr) return;
  std::string_view rest(commands);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // With no comma left, npos as the length takes the whole rest. "a,,b" posts "a" and "b", since
    // the empty piece is skipped.
    const std::string_view command = rest.substr(0, comma);
    if (!command.empty()) post_app_command(std::string(command));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::string item_log_line(const ItemRecord& item) {
  // A field may hold a secret (a passphrase): its text is never written.
  const std::string_view text = item.kind == "field" ? std::string_view() : item.text;
  return fmt::format(
      "{}\t{}\t{}\t{:.1f}\t{:.1f}\t{:.1f}\t{:.1f}\t{}\t{}\t{:02x}{:02x}{:02x}{:02x}\t{}",
      escaped(item.kind), escaped(item.id), escaped(text), item.min.x, item.min.y, item.max.x,
      item.max.y, item.enabled ? 1 : 0, item.visible ? 1 : 0, item.color.r, item.color.g,
      item.color.b, item.color.a, escaped(item.tooltip));
}

FrameItemLog::FrameItemLog() {
  const char* file = std::getenv("QC_TEST_ITEM_LOG");
  if (file != nullptr && file[0] != '\0') file_ = std::filesystem::path(file);
}

void FrameItemLog::begin_frame() {
  if (!file_) return;
  recorder_.items.clear();
  set_item_recorder(&recorder_);
}

void FrameItemLog::end_frame() {
  if (!file_) return;
  set_item_recorder(nullptr);
  std::string text;
  for (const ItemRecord& item : recorder_.items) {
    text += item_log_line(item);
    text += '\n';
  }
  // written_ starts empty, so no file is created until a frame has recorded an item.
  if (text == written_) return;
  // Written beside the file and renamed over it, so a reader never sees half
  // a log.
  std::filesystem::path tmp = *file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, *file_, ec);
  // A failed write or rename leaves written_ as it was, so the next frame tries again.
  if (!ec) written_ = std::move(text);
}

}  // namespace kestrove::gui
