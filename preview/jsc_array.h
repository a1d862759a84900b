// Reading an array a script gave back, item by item, as plain values. Whatever the page may have
// put there is only data: a missing item or one of another type reads as empty, zero or false.
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace ostrivel {

// The item as text, made valid UTF-8; empty when it is no string.
std::string JscStringAt(JSCValue* array, unsigned index);
// The item's text whole, as the engine encodes it (a NUL in it included, a lone surrogate as
// its three bytes): for a text to be shown by ShowableText. Empty when it is no string.
std::string JscTextBytesAt(JSCValue* array, unsigned index);
double JscNumberAt(JSCValue* array, unsigned index);
bool JscBooleanAt(JSCValue* array, unsigned index);
// The array's length; 0 for anything that is not an array of a sane length.
unsigned JscLength(JSCValue* array);

}  // namespace ostrivel
