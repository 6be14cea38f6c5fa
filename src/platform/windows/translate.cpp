// No message catalogues on Windows yet: the English texts.
#include "app/translate.hpp"

namespace olvary {

const char* tr(const char* msgid) { return msgid; }

const char* trn(const char* singular, const char* plural, unsigned long n) { return n == 1 ? singular : plural; }

void use_translations(const char*) {}

}  // namespace olvary
