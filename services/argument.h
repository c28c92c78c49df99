#pragma once
// What is wrong with an argument of a command or a request: a key that is
// not known, a value that is no number, out of range or an unknown name.
// A refusal names the argument and the fault in one warning, printed before
// the command's own failure line; every refusal builds its text here, so
// they all read alike:
//
//   fc_argument::refuse(fc_argument::subject("h", "abc"), fc_argument::unreadNumber("abc", false));
//   // [warning: h=abc: not a number
//   fc_argument::refuse(fc_argument::subject("use_subdivide", 2), fc_argument::outOfRange(0, 1, true));
//   // [warning: use_subdivide=2: out of range (accepted: 0 or 1)

#include <span>
#include <string>

#include "services/out_log.h"

namespace fc_argument {

// The warning (message kind 5) "<subject>: <problem>" to the targets.
void refuse(const std::string& subject, const std::string& problem, int targets = fc_out_log::TO_BOTH);

// "key=value" as the argument was written; a number as "%d" or as the
// shortest text that reads back to it.
std::string subject(const std::string& key, const std::string& value);
std::string subject(const std::string& key, int value);
std::string subject(const std::string& key, double value);

// Why the text does not read as a number (integer: a 32-bit int): "not a
// number", "not an integer", "not a finite number" (nan, inf, or beyond the
// largest double), or, for a whole number beyond the int, out of range: with
// the key's own refusal (outOfRange() of its range) when one is given, else
// with the int's range.
std::string unreadNumber(const std::string& text, bool integer, const std::string& ownRange = std::string());

// The values a range accepts, bounds included, an infinite bound (or an int
// bound at the end of the int range) meaning none: "0 or 1", "1 to 99",
// "0 or more", "at most 180"; "any number", or for whole numbers without
// either bound the int's own range. integer: the range holds whole numbers
// only.
std::string accepted(double low, double high, bool integer);

// "out of range (accepted: <what>)", with accepted() or a text of the caller's.
std::string outOfRange(double low, double high, bool integer);
std::string outOfRange(const std::string& what);

// "unknown name (accepted: a, b, c)" and "unknown key (accepted: a, b, c)".
std::string unknownName(std::span<const char* const> names);
std::string unknownKey(std::span<const char* const> keys);

}  // namespace fc_argument
