#pragma once
// The "C" locale for the text/number conversions: numbers are read and
// printed with a '.' whatever locale the host process has set.

#include <locale.h>

namespace fc_c_locale {

// The "C" locale object, made once per process.
inline locale_t get() {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return cLocale;
}

// Switches the calling thread to the "C" locale while it lives (printf has no
// locale argument); uselocale only swaps a thread-local pointer.
class Scope {
 public:
  Scope() : previous_(uselocale(get())) {}
  ~Scope() { uselocale(previous_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace fc_c_locale
