#include "dialogs/passphrase_field.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/dialog_fields.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

std::function<void(const void*, std::size_t)>& free_observer() {
  static auto* observer = new std::function<void(const void*, std::size_t)>;
  return *observer;
}

void* zeroing_alloc(std::size_t size, void*) { return std::malloc(size); }

void zeroing_free(void* block, void*) {
  if (block == nullptr) return;
  const std::size_t size = malloc_usable_size(block);
  if (const auto& observe = free_observer()) observe(block, size);
  zero_memory(block, size);
  std::free(block);
}

template <class T>
void wipe_vector(ImVector<T>& v) {
  if (v.Data != nullptr) zero_memory(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(T));
  v.clear();  // frees the block
}

// Zeroes the characters typed this frame once the active field has taken
// them (the toolkit empties the queue but keeps its block).
void wipe_input_queue(ImGuiIO& io) {
  ImVector<ImWchar>& q = io.InputQueueCharacters;
  if (q.Data != nullptr)
    zero_memory(q.Data, static_cast<std::size_t>(q.Capacity) * sizeof(ImWchar));
  q.resize(0);
}

// The field's text while the toolkit draws it: a NUL-terminated copy in a
// secret buffer whose size is always its whole capacity, so growing it
// copies every byte and zeroes the old block.
struct EditBuffer {
  SecretBuffer bytes;
  PassphraseFieldState* state = nullptr;

  void grow(std::size_t n) {
    if (n <= bytes.size()) return;
    bytes.reserve(n);
    bytes.resize(n);
  }
};

int field_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<EditBuffer*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    // The toolkit has already replaced a character beyond U+FFFF by U+FFFD.
    if (data->EventChar == IM_UNICODE_CODEPOINT_INVALID) {
      edit->state->refused_character = true;
      return 1;
    }
    return 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    edit->grow(static_cast<std::size_t>(data->BufSize));
    data->Buf = edit->bytes.data();
  }
  return 0;
}

}  // namespace

void install_zeroing_toolkit_allocator() {
  ImGuiMemAllocFunc alloc = nullptr;
  ImGuiMemFreeFunc free = nullptr;
  void* user = nullptr;
  ImGui::GetAllocatorFunctions(&alloc, &free, &user);
  if (free != zeroing_free) ImGui::SetAllocatorFunctions(zeroing_alloc, zeroing_free, nullptr);
}

void set_toolkit_free_observer(std::function<void(const void*, std::size_t)> observer) {
  free_observer() = std::move(observer);
}

bool passphrase_field(const Palette& p, std::string_view id, SecretBuffer& text,
                      PassphraseFieldState& state, std::string_view hint) {
  install_zeroing_toolkit_allocator();
  EditBuffer edit;
  edit.state = &state;
  edit.grow(std::max<std::size_t>(64, text.size() + 1));
  if (!text.empty()) std::memcpy(edit.bytes.data(), text.data(), text.size());

  const std::string label = "##" + std::string(id);
  const std::string hint_text(hint);
  // The toolkit drops typed characters of the private-use area before any
  // filter of ours sees them: note them here, as refused.
  if (ImGui::GetActiveID() == ImGui::GetID(label.c_str())) {
    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
      if (c >= 0xE000 && c <= 0xF8FF) state.refused_character = true;
    }
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_Password |
                                    ImGuiInputTextFlags_CallbackResize |
                                    ImGuiInputTextFlags_CallbackCharFilter;
  const bool changed = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), edit.bytes.data(),
                                                edit.bytes.size(), flags, field_callback, &edit);
  const bool active = ImGui::IsItemActive();
  outline_item_state(p);
  if (changed) {
    const std::size_t length = strnlen(edit.bytes.data(), edit.bytes.size());
    text = SecretBuffer(std::string_view(edit.bytes.data(), length));
  }
  if (active) wipe_input_queue(ImGui::GetIO());

  ItemRecord rec = make_record("field", id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                               std::string(scalar_count(text.view()), '*'), p.ink);
  rec.enabled = items_enabled();
  rec.visible = ImGui::IsItemVisible();
  rec.tooltip = hint_text;
  record_item(std::move(rec));

  if (state.refused_character) {
    add_space(4);
    wrapped_label(kRefusedCharacterHint, font(TextStyle::Small), p.warn);
  }
  return changed;
}

void wipe_text_edit_state() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return;
  ImGuiInputTextState& s = g->InputTextState;
  wipe_vector(s.TextW);
  wipe_vector(s.TextA);
  wipe_vector(s.InitialTextA);
  zero_memory(&s.Stb, sizeof s.Stb);  // the undo buffer and the selection
  s.CurLenW = 0;
  s.CurLenA = 0;
  s.TextAIsValid = false;
  if (s.ID != 0 && g->ActiveId == s.ID) ImGui::ClearActiveID();
  s.ID = 0;
  wipe_input_queue(g->IO);
}

}  // namespace kestrove::gui
