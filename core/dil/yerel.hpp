// Where the user's locale name comes from: the operating-system read behind
// `sistem_yereli`, and the rule it follows on POSIX systems.
#pragma once

#include <string>

namespace norvale::dil {

// The locale name given the values of LC_ALL, LC_MESSAGES and LANG (null when
// unset): the first non-empty one, with U+FFFD for bytes that are not UTF-8;
// empty when all three are empty.
std::string ortam_yereli(const char* lc_all, const char* lc_messages, const char* lang);

}  // namespace norvale::dil
