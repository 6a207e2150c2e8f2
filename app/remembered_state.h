// What the window remembers between runs besides its size and place: the Rune Style text,
// the translate-as-you-type switch and the last Input text (when it is at most 1 MiB). The
// Input text comes back untranslated.
#pragma once

#include <cstddef>
#include <vector>

#include "state_store.h"

class QComboBox;

namespace vyrnak::app {

class LiveTranslation;
class TextBox;

inline constexpr char RUNE_STYLE_KEY[] = "rune_style";
inline constexpr char LIVE_TRANSLATION_KEY[] = "translate_as_you_type";
inline constexpr char INPUT_KEY[] = "input";
// View → Keep History (kept by the history recorder, history_panel.cpp).
inline constexpr char KEEP_HISTORY_KEY[] = "keep_history";

// Longer texts (UTF-8 bytes) are not kept: an empty Input comes back instead.
inline constexpr std::size_t MOST_KEPT_TEXT_BYTES = std::size_t(1) << 20;

// The kinds of the values above, for reading the store.
std::vector<StateKind> remembered_kinds();

// Puts the kept values back; a value that is not there leaves the control as it is.
void restore_remembered(const StateStore& store, QComboBox& rune_style, TextBox& input,
                        LiveTranslation& live);
// Keeps the controls' values in the store (until its next save).
void keep_remembered(StateStore& store, const QComboBox& rune_style, const TextBox& input,
                     const LiveTranslation& live);

}  // namespace vyrnak::app
