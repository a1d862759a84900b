/*
 * Reads one item of a JavaScript array by index through JavaScriptCore's GLib API and converts it
 * to a C++ value. Each reader holds the item in a GObjectPtr, so its reference is dropped on
 * return, and falls back to empty, zero or false when the item is absent or of another type.
 */
#include "preview/jsc_array.h"

#include <memory>

#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

// Releases the GBytes from jsc_value_to_string_as_bytes on every return path.
struct GBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

GObjectPtr<JSCValue> ItemAt(JSCValue* array, unsigned index) {
  return GObjectPtr<JSCValue>(jsc_value_object_get_property_at_index(array, index));
}

}  // namespace

std::string JscStringAt(JSCValue* array, unsigned index) {
  const auto item = ItemAt(array, index);
  if (!item || !jsc_value_is_string(item.get())) return {};
  const GCharPtr text(jsc_value_to_string(item.get()));
  if (!text) return {};
  // Invalid sequences are replaced, so the result is always valid UTF-8, whatever the engine's
  // text holds.
  const GCharPtr valid(g_utf8_make_valid(text.get(), -1));
  return valid.get();
}

std::string JscTextBytesAt(JSCValue* array, unsigned index) {
  const auto item = ItemAt(array, index);
  if (!item || !jsc_value_is_string(item.get())) return {};
  const std::unique_ptr<GBytes, GBytesUnref> bytes(jsc_value_to_string_as_bytes(item.get()));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The length comes from the GBytes rather than strlen, so an embedded NUL and the bytes after it
  // are kept.
  return data ? std::string(data, size) : std::string();
}

double JscNumberAt(JSCValue* array, unsigned index) {
  const auto item = ItemAt(array, index);
  return item && jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : 0;
}

bool JscBooleanAt(JSCValue* array, unsigned index) {
  const auto item = ItemAt(array, index);
  return item && jsc_value_is_boolean(item.get()) && jsc_value_to_boolean(item.get());
}

unsigned JscLength(JSCValue* array) {
  if (!array || !jsc_value_is_array(array)) return 0;
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(array, "length"));
  if (!length || !jsc_value_is_number(length.get())) return 0;
  const double value = jsc_value_to_double(length.get());
  // Only lengths strictly between 0 and 100000 are accepted, and a fraction is truncated; a NaN, a
  // negative length or a huge one reads as 0, so a loop up to JscLength stays bounded.
  return value > 0 && value < 100000 ? static_cast<unsigned>(value) : 0;
}

}  // namespace ostrivel
