#pragma once
// Passphrase fields whose text never lingers in memory once the dialog that
// holds it is done with it.
//
// The text lives in a SecretBuffer. While the field is being edited the
// toolkit keeps its own copies (its edit buffers in two encodings, the text as
// it was when editing began, and an undo buffer of deleted characters) and
// the characters typed this frame in its input queue. wipe_text_edit_state
// overwrites all of them; the dialogs call it whenever they close or confirm.
// The toolkit's heap blocks are also zeroed whenever it frees them (an
// allocator of our own that every passphrase field installs), so a buffer
// that grows leaves no copy behind either.
//
// The toolkit stores text as 16-bit characters: a character beyond U+FFFF
// would silently become U+FFFD, and a backup would then open only with a
// passphrase other than the one typed. Such a character is refused, and the
// field says why under itself; so is a typed character of the private-use
// area, which the toolkit would silently drop.

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/secret.h"
#include "theme/palette.h"

namespace kestrove::gui {

// One passphrase field's own state besides its text.
struct PassphraseFieldState {
  // A character was refused; the hint shows until the dialog is closed or
  // confirmed.
  bool refused_character = false;
};

inline constexpr std::string_view kRefusedCharacterHint =
    "Emoji and some rare characters can't be used in a passphrase here \u2014 this window can't "
    "store them exactly, so that character was left out.";

// A single-line field in password mode (typed characters are masked), as wide
// as the available width, bound to `text`; `hint` shows while it is empty.
// `id` is a fixed text of the program. True when the text changed. The log
// notes it as a "field" whose text is one "*" per character.
bool passphrase_field(const Palette& p, std::string_view id, SecretBuffer& text,
                      PassphraseFieldState& state, std::string_view hint);

// Overwrites and releases every copy the toolkit holds of the text being
// edited in any field, and ends that editing. Safe without a toolkit context.
void wipe_text_edit_state();

// Makes the toolkit zero every heap block before it frees it. Idempotent;
// works at any time, since blocks are plain malloc blocks either way.
void install_zeroing_toolkit_allocator();

// For tests: called with each block the zeroing allocator frees, before it
// is zeroed (null: none).
void set_toolkit_free_observer(std::function<void(const void* block, std::size_t size)> observer);

}  // namespace kestrove::gui
