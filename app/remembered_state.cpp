/*
 * Carries the rune style, the live translation switch and the input text between the window's
 * controls and the state store. Restoring checks the kind of each value, and the size of texts,
 * and skips one that does not fit. Keeping applies the same size limit before it writes.
 */
#include "remembered_state.h"

#include <QComboBox>

#include <string>

#include "live_translation.h"
#include "text_box.h"

namespace vyrnak::app {
namespace {

// The kept text, if it is there and not too long.
const std::string* kept_text(const StateStore& store, const char* key) {
  // The returned pointer leads into the stored value, so it must be used before that entry
  // changes.
  const Json* value = store.find(key);
  if (value == nullptr || !value->is_string() || value->as_string().size() > MOST_KEPT_TEXT_BYTES)
    return nullptr;
  return &value->as_string();
}

Json text_to_keep(const QString& text) {
  // An empty string is written rather than nothing, so that an older input does not stay in the
  // store and come back at the next start.
  if (utf8_length(text) > MOST_KEPT_TEXT_BYTES) return Json::string(std::string());
  return Json::string(text.toStdString());
}

}  // namespace

std::vector<StateKind> remembered_kinds() {
  return {{RUNE_STYLE_KEY, Json::Kind::string},
          {LIVE_TRANSLATION_KEY, Json::Kind::boolean},
          {INPUT_KEY, Json::Kind::string},
          {KEEP_HISTORY_KEY, Json::Kind::boolean}};
}

void restore_remembered(const StateStore& store, QComboBox& rune_style, TextBox& input,
                        LiveTranslation& live) {
  if (const std::string* style = kept_text(store, RUNE_STYLE_KEY))
    rune_style.setCurrentText(QString::fromStdString(*style));
  if (const std::string* text = kept_text(store, INPUT_KEY))
    input.start_with(QString::fromStdString(*text));
  // After the text: what comes back is not translated.
  const Json* on = store.find(LIVE_TRANSLATION_KEY);
  if (on != nullptr && on->is_boolean()) live.set_enabled(on->as_boolean());
}

void keep_remembered(StateStore& store, const QComboBox& rune_style, const TextBox& input,
                     const LiveTranslation& live) {
  const QString style = rune_style.currentText();
  // An overlong style is replaced by a usable name, not by an empty text as the input is.
  store.set(RUNE_STYLE_KEY, utf8_length(style) > MOST_KEPT_TEXT_BYTES
                                ? Json::string("standard")
                                : Json::string(style.toStdString()));
  store.set(LIVE_TRANSLATION_KEY, Json::boolean(live.enabled()));
  store.set(INPUT_KEY, text_to_keep(input.typed_text()));
}

}  // namespace vyrnak::app
