/*
 * Builds the warning texts for rejected arguments. A subject names the argument as key=value, a
 * problem text says what was wrong, and refuse joins the two and logs them as a warning. accepted
 * phrases the bounds an int or a double may take, and outOfRange wraps that phrase. unreadNumber
 * tells an int overflow apart from a text that is numeric but not whole, and from one that is no
 * number at all. unknownName and unknownKey list the accepted choices after the complaint.
 */
#include "services/argument.h"

#include <climits>
#include <cmath>

#include "services/daf.h"

namespace fc_argument {

namespace {

std::string numberText(double value, bool integer) {
  return integer ? fc_daf::formatInt(static_cast<int>(value)) : fc_daf::formatDouble(value, 0, 2);
}

std::string listed(const char* what, std::span<const char* const> names) {
  std::string text = std::string(what) + " (accepted: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text + ")";
}

}  // namespace

void refuse(const std::string& subject, const std::string& problem, int targets) {
  fc_out_log::message(fc_out_log::MK_WARNING, subject + ": " + problem, targets);
}

std::string subject(const std::string& key, const std::string& value) { return key + "=" + value; }

std::string subject(const std::string& key, int value) { return key + "=" + fc_daf::formatInt(value); }

std::string subject(const std::string& key, double value) { return key + "=" + fc_daf::formatDouble(value, 0, 2); }

std::string unreadNumber(const std::string& text, bool integer, const std::string& ownRange) {
  if (integer) {
    int value = 0;
    bool overflow = false;
    fc_daf::parseInt(text, value, overflow);
    // On overflow the caller's own range text is used; when it is empty, the full int range is
    // described instead.
    if (overflow) return ownRange.empty() ? outOfRange(INT_MIN, INT_MAX, true) : ownRange;
    double number = 0;
    // A text that parseDouble accepts, or that names a non-finite number, is numeric but not
    // whole, so "2.5" gives "not an integer" and "abc" gives "not a number".
    return fc_daf::parseDouble(text, number) || fc_daf::isNonFiniteNumber(text) ? "not an integer" : "not a number";
  }
  return fc_daf::isNonFiniteNumber(text) ? "not a finite number" : "not a number";
}

std::string accepted(double low, double high, bool integer) {
  // For integers, INT_MIN and INT_MAX count as no bound; for doubles, an infinite value does.
  // Example: low 0, high INT_MAX, integer gives "0 or more".
  const bool hasLow = integer ? low > INT_MIN : std::isfinite(low);
  const bool hasHigh = integer ? high < INT_MAX : std::isfinite(high);
  if (hasLow && hasHigh) {
    if (low == high) return numberText(low, integer);
    // Two adjacent whole numbers are joined by "or": bounds 1 and 2 give "1 or 2" rather than "1
    // to 2".
    if (integer && high == low + 1) return numberText(low, true) + " or " + numberText(high, true);
    return numberText(low, integer) + " to " + numberText(high, integer);
  }
  if (hasLow) return numberText(low, integer) + " or more";
  if (hasHigh) return "at most " + numberText(high, integer);
  // Whole numbers without bounds are still those an int holds.
  if (integer) return numberText(INT_MIN, true) + " to " + numberText(INT_MAX, true);
  return "any number";
}

std::string outOfRange(double low, double high, bool integer) { return outOfRange(accepted(low, high, integer)); }

std::string outOfRange(const std::string& what) { return "out of range (accepted: " + what + ")"; }

std::string unknownName(std::span<const char* const> names) { return listed("unknown name", names); }

std::string unknownKey(std::span<const char* const> keys) { return listed("unknown key", keys); }

}  // namespace fc_argument
